#pragma once

// Which entry names may become files. A library is unpacked on Windows, so a name must make the same file there
// as here: nothing that Windows refuses or reads otherwise, and no two names that Windows takes for one.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace NameRules {

// Why the stored bytes of a name can name no file (control characters, a UTF-8 flag on bytes that are not
// UTF-8), or empty.
QString byteFault(const QByteArray& stored, bool utf8Flag);

// Strictly by the standard: no overlong forms, no surrogates, nothing cut off, nothing beyond U+10FFFF.
bool isUtf8(const QByteArray& bytes);

struct Path
{
    QString path; // "/" separated, empty for the extraction folder itself
    QString fault; // why the name is refused, or empty
};

// The entry's path below the extraction folder; `name` is UTF-8 as libzip decoded it. Both "/" and "\" separate.
Path pathOf(const QByteArray& name);

// A name for a message: control characters and bytes that are not UTF-8 written as \xNN.
QString shown(const QByteArray& name);

// The paths of an archive and the folders they lie in, without regard to case, as Windows sees them.
class Spellings
{
public:
    // Why the path cannot join those seen so far, or empty. A file named exactly as one seen before is fine: the
    // later one wins, as with other unzip tools.
    QString add(const QString& path, bool isFile);

private:
    struct Seen
    {
        QString spelling;
        bool isFile = false;
    };
    QHash<QString, Seen> seen;
};

} // namespace NameRules
