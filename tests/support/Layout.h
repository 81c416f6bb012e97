#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>

// What a window shows of its texts, for the tests of every window.
namespace Layout {

// The visible controls whose text does not fit the room they have, as "name: text". A text shortened on purpose
// counts as fitting where the whole of it is the control's tooltip.
inline QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    const auto check = [&cut](const QWidget* widget, const QString& text, int needed, int room) {
        if (!text.isEmpty() && needed > room && widget->toolTip() != text) {
            cut << widget->objectName() + u": "_qs + text;
        }
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->objectName().startsWith(u"qt_"_qs)) {
            continue;
        }
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap() && label->pixmap().isNull()) {
            const QString text = QString(label->text()).remove(u'&');
            check(label, text, metrics.horizontalAdvance(text), label->contentsRect().width());
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->isReadOnly()) {
            check(edit, edit->text(), metrics.horizontalAdvance(edit->text()), edit->width() - 8);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && !combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = false;
            const QRect field
                = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            const int icon = combo->itemIcon(combo->currentIndex()).isNull() ? 0 : combo->iconSize().width() + 4;
            check(combo, combo->currentText(), metrics.horizontalAdvance(combo->currentText()) + icon, field.width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            check(button, QString(button->text()).remove(u'&'), button->sizeHint().width(), button->width());
        }
    }
    return cut;
}

} // namespace Layout
