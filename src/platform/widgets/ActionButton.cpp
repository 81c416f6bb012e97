#include "ActionButton.h"

#include <QAbstractButton>
#include <QAction>

namespace ActionButton {

void bind(QAbstractButton* button, QAction* action)
{
    const auto update = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip() == QString(action->text()).remove(QLatin1Char('&')) ? QString()
                                                                                                 : action->toolTip());
    };
    update();
    QObject::connect(action, &QAction::changed, button, update);
    QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
}

} // namespace ActionButton
