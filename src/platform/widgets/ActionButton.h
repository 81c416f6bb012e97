#pragma once

class QAbstractButton;
class QAction;

namespace ActionButton {

// The button shows the action's caption and hint and triggers it when clicked. Its own enabled state stays
// the button's: locking a window's editing disables buttons, not actions.
void bind(QAbstractButton* button, QAction* action);

} // namespace ActionButton
