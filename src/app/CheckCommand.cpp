#include "CheckCommand.h"

#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace CheckCommand {

namespace {

const QString Usage
    = u"Aufruf: ZLA-Manager --check [--output DATEI] [ARCHIV|ORDNER ...]\n"
      "\n"
      "Prüft jedes Archiv der eingestellten Ordner für Bibliotheks-Archive und für Freigabe, oder die "
      "genannten Archive und Ordner, ohne ein Fenster zu öffnen, und schreibt je Archiv eine Zeile.\n"
      "\n"
      "  --check          die Archive prüfen\n"
      "  --output DATEI   die Ausgabe in diese Datei schreiben statt auf die Konsole\n"
      "  --help           diese Hilfe\n"
      "\n"
      "Rückgabewert: 0 alle Archive in Ordnung, 1 Schäden gefunden, 2 nicht geprüft (Einstellungen oder "
      "Ordner fehlen, ein Ordner ist nicht lesbar).\n"_s;

// Where the lines go: the file named, or the console. A window program on Windows has no console of its own; it
// writes to the one it was started from, or to what its output was redirected to.
class Output
{
public:
    bool open(const QString& fileName)
    {
        if (!fileName.isEmpty()) {
            file.setFileName(fileName);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
        }
        Environment::useParentConsole();
        return file.open(stdout, QIODevice::WriteOnly | QIODevice::Text);
    }

    void line(const QString& text)
    {
        file.write((text + u'\n').toUtf8());
        file.flush();
    }

private:
    QFile file;
};

// The archives of a folder, as the tool names them; false when the folder cannot be read.
bool archivesIn(const QString& folder, QStringList& archives, Output& output)
{
    try {
        for (const QString& name : LibraryLayout::archivesIn(folder)) {
            archives << FileSystem::withSeparator(folder) + name;
        }
        return true;
    } catch (const std::exception& e) {
        output.line(Zla::Exception::messageOf(e));
        return false;
    }
}

// What to check: the archives and folders named, or the configured backup and approval folders.
bool collect(const QStringList& named, QStringList& archives, Output& output)
{
    QStringList folders;
    if (named.isEmpty()) {
        KzSysEdit& sysEdit = KzSysEdit::required();
        const QString backup
            = sysEdit.librarySettings().resolved(sysEdit.librarySettings().stored(LibrarySettings::Folder::Backup));
        if (backup.isEmpty()) {
            output.line(u"Der Ordner für Bibliotheks-Archive ist nicht eingestellt [KOBManager.INI]."_s);
            return false;
        }
        folders << backup;
        if (const QString approval
            = sysEdit.librarySettings().resolved(sysEdit.librarySettings().stored(LibrarySettings::Folder::Approval));
            !approval.isEmpty()) {
            folders << approval;
        }
    }
    bool complete = true;
    for (const QString& path : named) {
        const QFileInfo info(path);
        if (info.isDir()) {
            folders << path;
        } else if (info.isFile()) {
            archives << info.absoluteFilePath();
        } else {
            output.line(u"%1: nicht vorhanden oder nicht erreichbar"_s.arg(QDir::toNativeSeparators(path)));
            complete = false;
        }
    }
    for (const QString& folder : std::as_const(folders)) {
        if (!FileSystem::folderExists(folder)) {
            output.line(u"%1: Ordner nicht vorhanden oder nicht erreichbar"_s.arg(QDir::toNativeSeparators(folder)));
            complete = false;
        } else {
            complete = archivesIn(folder, archives, output) && complete;
        }
    }
    return complete;
}

} // namespace

bool wanted(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"--check", "--help", "-h", "/?"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return true;
            }
        }
    }
    return false;
}

int run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption check(u"check"_s);
    const QCommandLineOption help(QStringList {u"help"_s, u"h"_s, u"?"_s});
    const QCommandLineOption outputFile(u"output"_s, QString(), u"DATEI"_s);
    parser.addOptions({check, help, outputFile});
    const bool parsed = parser.parse(arguments);
    Output output;
    if (!output.open(parser.value(outputFile))) {
        return NotChecked;
    }
    if (!parsed || parser.isSet(help) || !parser.isSet(check)) {
        if (!parsed) {
            // The parser's own texts are English.
            const QStringList unknown = parser.unknownOptionNames();
            output.line(unknown.isEmpty() ? u"Nach --output fehlt der Name der Datei."_s
                                          : u"Unbekannte Option: --%1"_s.arg(unknown.join(u", --"_s)));
        }
        output.line(Usage);
        return parsed && parser.isSet(help) ? Sound : NotChecked;
    }
    QStringList archives;
    QList<ArchiveFinding> findings;
    bool complete = false;
    try {
        complete = collect(parser.positionalArguments(), archives, output);
        findings = KzMain::required().CheckArchives(archives);
    } catch (const std::exception& e) {
        output.line(Zla::Exception::messageOf(e));
        return NotChecked;
    }
    int damaged = 0;
    for (const ArchiveFinding& finding : std::as_const(findings)) {
        const QString name = QDir::toNativeSeparators(finding.archive);
        if (finding.sound()) {
            output.line(u"%1: in Ordnung"_s.arg(name));
            continue;
        }
        ++damaged;
        output.line(u"%1: beschädigt"_s.arg(name));
        for (const QString& reason : finding.text().split(u"\r\n"_s, Qt::SkipEmptyParts)) {
            output.line(u"    "_s + reason);
        }
    }
    const bool checkedAll = complete && findings.size() == archives.size();
    output.line(
        u"Geprüft: %1 von %2 Archiven, %3 davon beschädigt."_s.arg(findings.size()).arg(archives.size()).arg(damaged));
    if (damaged > 0) {
        return Damaged;
    }
    return checkedAll ? Sound : NotChecked;
}

} // namespace CheckCommand
