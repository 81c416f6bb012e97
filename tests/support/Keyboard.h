#pragma once

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QWidget>

// What a keyboard user meets in a window, for the tests of every window.
namespace Keyboard {

// The controls that Tab visits, in order, by name. A control made of parts (a spin box, the page tabs of a
// tab widget) counts once, under its own name; disabled controls count too, so the order is checked in full.
inline QStringList tabChain(QWidget* window)
{
    QStringList names;
    QWidget* widget = window;
    while ((widget = widget->nextInFocusChain()) != window) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisibleTo(window)) {
            continue;
        }
        QWidget* named = widget;
        while (named != window && (named->objectName().isEmpty() || named->objectName().startsWith(u"qt_"))) {
            named = named->parentWidget();
        }
        if (names.isEmpty() || names.last() != named->objectName()) {
            names.append(named->objectName());
        }
    }
    return names;
}

// The keys of a window with "Abbrechen", "Übernehmen" and "Speichern" at the bottom, as a test table: the key,
// whether it saves, whether the window stays open.
inline void bottomBarKeyRows()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("open");
    QTest::newRow("Alt+S saves and closes") << (Qt::ALT | Qt::Key_S) << true << false;
    QTest::newRow("Alt+Ü saves and stays") << (Qt::ALT | Qt::Key_Udiaeresis) << true << true;
    QTest::newRow("Esc is Abbrechen") << QKeyCombination(Qt::Key_Escape) << false << false;
    QTest::newRow("Enter in a field does nothing") << QKeyCombination(Qt::Key_Return) << false << true;
}

// Keys reach a window only while it is the active one.
[[nodiscard]] inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The window, once active, draws the mark on the control that has the focus, before any key was pressed.
[[nodiscard]] inline bool focusShownOnOpen(QWidget* window)
{
    if (!activate(window)) {
        return false;
    }
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != window) {
        return false;
    }
    const QImage shown = focus->grab().toImage();
    focus->clearFocus();
    const QImage without = focus->grab().toImage();
    focus->setFocus();
    return shown != without;
}

// A control looks different once Tab from the control before it has put the focus on it: styles draw the
// focus mark only for focus that came by keyboard.
[[nodiscard]] inline bool focusIsVisible(QWidget* control, QWidget* before)
{
    before->setFocus();
    const QImage without = control->grab().toImage();
    QTest::keyClick(before, Qt::Key_Tab);
    const QImage with = control->grab().toImage();
    return control->hasFocus() && without != with;
}

} // namespace Keyboard
