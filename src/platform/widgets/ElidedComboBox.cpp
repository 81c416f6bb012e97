#include "ElidedComboBox.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

ElidedComboBox::ElidedComboBox(QWidget* parent)
    : QComboBox(parent)
{
    connect(this, &QComboBox::currentTextChanged, this, [this] { updateToolTip(); });
}

int ElidedComboBox::textRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const int icon = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    return field.width() - icon;
}

void ElidedComboBox::updateToolTip()
{
    const QString text = currentText();
    setToolTip(fontMetrics().horizontalAdvance(text) > textRoom() ? text : QString());
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textRoom());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidedComboBox::resizeEvent(QResizeEvent* event)
{
    QComboBox::resizeEvent(event);
    updateToolTip();
}

void ElidedComboBox::showPopup()
{
    QAbstractItemView* list = view();
    const QFontMetrics metrics = list->fontMetrics();
    int widest = 0;
    for (int row = 0; row < count(); ++row) {
        widest = std::max(widest, metrics.horizontalAdvance(itemText(row)));
    }
    // Room for an item's margins and a scroll bar, within the screen.
    const int around = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 8
        + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 2 * list->frameWidth();
    int room = widest + around;
    if (const QScreen* shown = screen()) {
        room = std::min(room, shown->availableGeometry().width());
    }
    list->setMinimumWidth(std::max(room, width()));
    // A line wider than the screen is shown whole where the pointer rests on it.
    for (int row = 0; row < count(); ++row) {
        const bool cut = metrics.horizontalAdvance(itemText(row)) + around > room;
        setItemData(row, cut ? QVariant(itemText(row)) : QVariant(), Qt::ToolTipRole);
    }
    QComboBox::showPopup();
}
