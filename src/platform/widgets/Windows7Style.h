#pragma once

#include <QSize>

class QApplication;
class QMenuBar;
class QStyle;
class QToolButton;
class QWidget;

// The one place that gives the program its look: the light grey "Windows 7" style of the planner's tools.
namespace Windows7Style {

inline constexpr QSize WindowSize {1024, 768};

// Fusion, with a lone Alt opening the menu bar as on Windows; the caller owns the style.
QStyle* createStyle();
void applyToApplication(QApplication& application);
// Fonts of the window and its menu bar, the window size every window but the about box has, the focus mark
// shown from the moment the window is active, and Alt keys that never type, as on Windows.
void applyToWindow(QWidget* window);
// A large launcher button: picture left of a bold caption on a warm grey ground.
void applyToLargeButton(QToolButton* button);

} // namespace Windows7Style
