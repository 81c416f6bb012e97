#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The frame's named pictures: the closed and the open lock of the publish button, looked up by name without
// regard to case, and the 32 x 32 icons of its buttons. Drawn rather than stored, so they stay sharp.
namespace PictureContainer {

inline const QString LockClosed = QStringLiteral("Lock-Lock-icon-32.png");
inline const QString LockOpen = QStringLiteral("Lock-Unlock-icon-32.png");

// A null pixmap for an unknown name.
QPixmap picture(const QString& name);
QIcon addIcon();
QIcon removeIcon();

} // namespace PictureContainer
