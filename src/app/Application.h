#pragma once

#include <QApplication>

// The last line of defence: an exception that escapes any event handler is shown, never let through the
// event loop, which would end the program.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
