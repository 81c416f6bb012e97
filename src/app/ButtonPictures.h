#pragma once

#include <QIcon>

// The 96 x 96 pictures of the main window's launcher buttons, drawn rather than stored so they stay sharp.
namespace ButtonPictures {

QIcon editGraphic(); // a locomotive in front of picture frames
QIcon editMetadata(); // a display case with a poster
QIcon sysEdit(); // a cog wheel

} // namespace ButtonPictures
