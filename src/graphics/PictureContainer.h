#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The frame's named pictures: the closed and the open lock of the publish button, looked up by name without
// regard to case, the 32 x 32 icons of its buttons and the tiles shown in place of previews. Drawn rather than stored,
// so they stay sharp.
namespace PictureContainer {

inline const QString LockClosed = QStringLiteral("Lock-Lock-icon-32.png");
inline const QString LockOpen = QStringLiteral("Lock-Unlock-icon-32.png");

// A null pixmap for an unknown name.
QPixmap picture(const QString& name);
QIcon addIcon();
QIcon removeIcon();

// A tile of the picture list that stands in for a preview: a neutral one while it loads, or one with a
// broken-picture mark when the picture cannot be shown, each with its text.
QPixmap loadingTile(QSize size, const QString& text);
QPixmap brokenTile(QSize size, const QString& text);

} // namespace PictureContainer
