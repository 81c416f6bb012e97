#include "LibraryFixtures.h"

#include "Sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace Fixtures {

Tree snapshot(const QString& folder)
{
    Tree tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            tree.insert(relative, "-> " + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            tree.insert(relative + u'/', QByteArray());
        } else if (info.isFile()) {
            tree.insert(relative, Sandbox::readFile(info.filePath()));
        } else {
            tree.insert(relative, "(not a file)");
        }
    }
    return tree;
}

Tree filesOf(const Tree& tree)
{
    Tree files;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (!it.key().endsWith(u'/')) {
            files.insert(it.key(), it.value());
        }
    }
    return files;
}

QStringList entryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes) {
        byte = char(generator.generate());
    }
    return bytes;
}

QByteArray postScript(int lines)
{
    QByteArray text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1200 340\n";
    for (int line = 0; line < lines; ++line) {
        text += QByteArray::number(line % 1200) + ' ' + QByteArray::number(line % 340) + " lineto stroke\n";
    }
    return text;
}

void writeTree(const QString& folder, const Tree& files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        Sandbox::writeFile(folder + u'/' + it.key(), it.value());
    }
}

Tree writeLibrary(const QString& folder)
{
    const Tree packed {
        {u"Certificate.INI"_s, "[Certificate]\r\nversion=00000000000000000007\r\nstate=0\r\n"},
        {u"Vitrines/Vitrines.INI"_s, "[Typ 1]\r\nwidth=1050\r\n"},
        {u"TractionUnits/BR 101/BR101.eps"_s, postScript(20000)},
        {u"TractionUnits/BR 101/BR101.jpg"_s, randomBytes(150000, 1)},
        {u"Waggons/Großraum Ä/Wagen-ü.eps"_s, postScript(300)},
        {u"Waggons/leer.eps"_s, QByteArray()},
    };
    writeTree(folder, packed);
    QDir().mkpath(folder + u"/AdvertisingGraphic/Leer"_s);
    Sandbox::writeFile(folder + u"/.hidden.ini"_s, "hidden");
    Sandbox::writeFile(folder + u"/TractionUnits/.thumbs/BR101.jpg"_s, "hidden folder");
    // What a killed write leaves beside its target, visible on every system: never the library's.
    Sandbox::writeFile(folder + u"/Vitrines/Vitrines.INI.zlatmp-0123abcd-0a9f3c"_s, "half written");
#ifdef Q_OS_UNIX
    // Windows makes shortcut files of QFile::link, plain files there, and has no pipes in folders.
    QFile::link(u"BR101.eps"_s, folder + u"/TractionUnits/BR 101/Link.eps"_s);
    QFile::link(u"../TractionUnits"_s, folder + u"/Vitrines/Verweis"_s);
    mkfifo(QFile::encodeName(folder + u"/Waggons/pipe"_s).constData(), 0644);
#endif
    return packed;
}

} // namespace Fixtures
