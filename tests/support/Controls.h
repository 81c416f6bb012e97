#pragma once

// The controls of a window under test, found by their names: a missing one ends the test program at once, named,
// as a renamed control in a layout would otherwise fail every check after it.

#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace Controls {

template<typename T> T* find(const QWidget* window, const QString& name)
{
    T* widget = window->findChild<T*>(name);
    if (!widget) {
        qFatal("no control %s", qPrintable(name));
    }
    return widget;
}

// A click of the mouse on the push button of that name.
inline void click(const QWidget* window, const QString& button)
{
    QTest::mouseClick(find<QPushButton>(window, button), Qt::LeftButton);
}

} // namespace Controls
