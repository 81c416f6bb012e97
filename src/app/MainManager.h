#pragma once

#include <QMainWindow>
#include <memory>

class QToolButton;

namespace Ui {
class TFormMain;
}

// The launcher: three large buttons and a menu open the program's windows.
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormMain";

    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    void ActionCloseApplicationExecute(QObject* sender);

private:
    void FormCreate();
    void bindLargeButton(QToolButton* button, QAction* action, const QIcon& picture);

    std::unique_ptr<Ui::TFormMain> ui;
};
