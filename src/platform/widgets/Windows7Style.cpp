#include "Windows7Style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fusion leaves a lone Alt to the application; office staff expect it to reach the menu bar as on Windows.
class MenuKeyStyle : public QProxyStyle
{
public:
    MenuKeyStyle()
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
    {
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation) {
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Fusion marks a menu title only while its menu is open; Windows marks the one the keyboard or the mouse is on
    // as well, so that F10 and the arrows show where Enter goes.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuBarItem && (option->state & State_Selected) && !(option->state & State_Sunken)) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem marked = *item;
                marked.state |= State_Sunken;
                QProxyStyle::drawControl(element, &marked, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Qt, as Windows, hides the focus mark until a key moves the focus. Whoever opened the window by keyboard must see
// at once where the next key goes, so each activation shows it; a click hides it again, as the toolkit does.
class FocusMarkOnActivation : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            // After the activation has put the focus back, which clears the mark.
            QPointer<QWidget> window = static_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                this,
                [window] {
                    if (window && window->isActiveWindow()) {
                        window->setAttribute(Qt::WA_KeyboardFocusChange);
                        if (QWidget* focus = window->focusWidget()) {
                            focus->update();
                        }
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

// On Windows an Alt key never types: a mnemonic whose control is off (an import before a library is open) would
// otherwise put its letter into the field that has the focus. AltGr, which Windows reports as Ctrl+Alt, still types.
class AltKeysTypeNothing : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()
            || !static_cast<QWidget*>(watched)->testAttribute(Qt::WA_InputMethodEnabled)) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        return (key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier)
            && !key->text().isEmpty() && key->text().front().isPrint();
    }
};

// On Windows Enter presses the button that has the focus; Qt leaves Enter to a dialog's default button, and a tool
// button takes only Space.
class EnterPressesFocusedButton : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress
            || !(qobject_cast<QPushButton*>(watched) || qobject_cast<QToolButton*>(watched))) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = static_cast<QAbstractButton*>(watched);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier
            || !button->hasFocus() || !button->isEnabled()) {
            return false;
        }
        button->click();
        return true;
    }
};

} // namespace

namespace Windows7Style {

QStyle* createStyle()
{
    return new MenuKeyStyle;
}

void applyToApplication(QApplication& application)
{
    application.setStyle(createStyle());
    QPalette palette = application.style()->standardPalette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    palette.setColor(QPalette::Button, QColor(236, 236, 236));
    palette.setColor(QPalette::Highlight, QColor(51, 153, 255));
    application.setPalette(palette);
}

void applyToWindow(QWidget* window)
{
    QFont font(u"Tahoma"_s);
    font.setPointSize(8);
    window->setFont(font);
    window->resize(WindowSize);
    window->installEventFilter(new FocusMarkOnActivation(window));
    static const bool altKeysFiltered = [] {
        QCoreApplication::instance()->installEventFilter(new AltKeysTypeNothing(QCoreApplication::instance()));
        QCoreApplication::instance()->installEventFilter(new EnterPressesFocusedButton(QCoreApplication::instance()));
        return true;
    }();
    Q_UNUSED(altKeysFiltered);
    for (QMenuBar* menuBar : window->findChildren<QMenuBar*>()) {
        QFont menuFont(u"Segoe UI"_s);
        menuFont.setPixelSize(12);
        menuBar->setFont(menuFont);
    }
}

void applyToLargeButton(QToolButton* button)
{
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize({96, 96});
    button->setFixedSize(300, 102);
    button->setAutoRaise(false);
    button->setStyleSheet(u"QToolButton { background-color: rgb(213, 209, 201); border: 1px solid rgb(160, 156, 148);"
                          " border-radius: 4px; font-family: Tahoma; font-size: 13px; font-weight: bold;"
                          " text-align: left; padding: 2px; }"
                          "QToolButton:hover { background-color: rgb(228, 224, 216); }"
                          "QToolButton:pressed { background-color: rgb(196, 192, 184); }"
                          // A style sheet draws no focus rectangle of its own: without this rule, Tab would
                          // move through the launcher invisibly.
                          "QToolButton:focus { border: 2px solid rgb(51, 153, 255); padding: 1px; }"_s);
}

} // namespace Windows7Style
