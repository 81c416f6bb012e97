#include "UnsavedWork.h"

#include "archive/ClassMainManager.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/TemporaryNames.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Enough names for the user to recognise the work; a whole category would flood the question.
constexpr qsizetype NamesShown = 8;

using Index = QHash<QString, IndexEntry>;

QString listed(const QStringList& names)
{
    QStringList lines = names.first(std::min(names.size(), NamesShown));
    if (names.size() > NamesShown) {
        lines << u"... und %1 weitere"_s.arg(names.size() - NamesShown);
    }
    return lines.join(u"\r\n"_s);
}

Index indexOf(QList<IndexEntry> entries)
{
    Index index;
    for (IndexEntry& entry : entries) {
        // Archives made on Windows may separate with "\".
        entry.name.replace(u'\\', u'/');
        index.insert(entry.name, entry);
    }
    return index;
}

const IndexEntry* find(const Index& index, const QString& name)
{
    const auto entry = index.constFind(name);
    return entry == index.cend() ? nullptr : &*entry;
}

// Alike: both missing, or both there with one size and CRC.
bool alike(const IndexEntry* one, const IndexEntry* other)
{
    return one == other || (one && other && one->size == other->size && one->crc == other->crc);
}

bool isCertificate(const QString& name)
{
    return name.compare(LibraryLayout::certificateName(), Qt::CaseInsensitive) == 0;
}

void sorted(UnsavedWork::Sides& sides)
{
    for (QStringList* names : {&sides.own, &sides.incoming, &sides.conflicts, &sides.archiveOnly}) {
        names->sort(Qt::CaseInsensitive);
    }
}

QString parentOf(const QString& folder)
{
    return FileSystem::withSeparator(QFileInfo(QDir::cleanPath(folder)).absolutePath());
}

// A copy that replaces its target whole, with the folders it needs.
void place(const QString& from, const QString& to)
{
    QString error;
    if (!FileSystem::forceFolders(QFileInfo(to).absolutePath()) || !FileSystem::copyFile(from, to, &error)) {
        throw Zla::Exception(u"Datei konnte nicht kopiert werden [%1] %2"_s.arg(to, error).trimmed());
    }
}

void remove(const QString& path)
{
    if (QFileInfo::exists(path) && !FileSystem::removeFile(path)) {
        throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(path));
    }
}

// The archive's side of each file that comes in, or of a conflict, unpacked beside the working folder and copied
// over. The side of a conflict that does not stay in the folder goes to `aside`. A kill half-way loses nothing:
// the basis is still the old one, and what was copied is alike on both sides at the next start.
void bringIn(const QString& archiveFile, const QString& folder, const UnsavedWork::Sides& sides, bool ownStays,
             const QString& aside)
{
    QTemporaryDir scratch(TemporaryNames::scratchTemplate(parentOf(folder), u"merge"_s));
    if (!scratch.isValid()) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(parentOf(folder)));
    }
    const Reporting::Watch watch;
    if (!KzMain::required().ExtractArchive(archiveFile, scratch.path())) {
        throw Zla::Exception(u"Archive konnte nicht entpackt werden [%1] %2"_s.arg(archiveFile, watch.failure()));
    }
    const QString saved = scratch.path() + u'/' + QFileInfo(archiveFile).completeBaseName() + u'/';
    const QString here = FileSystem::withSeparator(folder);
    const auto takeSaved = [&](const QString& name) {
        if (QFileInfo::exists(saved + name)) {
            place(saved + name, here + name);
        } else {
            remove(here + name);
        }
    };
    for (const QString& name : sides.conflicts) {
        const QString kept = ownStays ? saved + name : here + name;
        if (QFileInfo::exists(kept)) {
            place(kept, aside + name);
        }
        if (!ownStays) {
            takeSaved(name);
        }
    }
    for (const QString& name : sides.incoming + sides.archiveOnly) {
        takeSaved(name);
    }
}

// Escape and closing the box keep the work: only a Nein said twice discards it. `changes` lists them, or says why
// nothing is known of them; `lost` counts what would go, unknown where nothing is known.
bool userKeepsOwnWork(const QString& folder, const QString& changes, std::optional<qsizetype> lost)
{
    Dialogue& dialogue = Dialogue::instance();
    if (dialogue.ask(u"Im Arbeitsverzeichnis der Bibliothek gibt es Änderungen, die nicht gespeichert wurden [%1]:\r\n"
                     "%2\r\n\r\n"
                     "Sollen diese Änderungen behalten werden?\r\n"
                     "Ja: Das Arbeitsverzeichnis bleibt, wie es ist.\r\n"
                     "Nein: Die Änderungen werden verworfen, die Bibliothek wird aus dem Archiv neu entpackt."_s.arg(
                         QDir::toNativeSeparators(folder), changes),
                     Dialogue::Button::Yes)) {
        return true;
    }
    if (lost == 0) {
        return false; // only removed files, which come back
    }
    QString going;
    if (!lost) {
        going = u"Wie viele Dateien dabei verloren gehen, ist nicht bekannt."_s;
    } else if (*lost == 1) {
        going = u"Dabei geht 1 geänderte oder neue Datei verloren."_s;
    } else {
        going = u"Dabei gehen %1 geänderte oder neue Dateien verloren."_s.arg(*lost);
    }
    return !dialogue.ask(u"Sollen die Änderungen wirklich verworfen werden? %1\r\n"
                         "Ja: Die Änderungen werden verworfen.\r\n"
                         "Nein: Das Arbeitsverzeichnis bleibt, wie es ist."_s.arg(going));
}

// Escape and closing the box keep the user's side in the folder; the other side is kept beside it either way.
bool ownSideStays(const QString& folder, const QStringList& conflicts, const QString& aside)
{
    return Dialogue::instance().ask(
        u"Diese Dateien wurden hier geändert und nicht gespeichert, und ein anderer Bearbeiter hat sie inzwischen "
        "anders gespeichert [%1]:\r\n%2\r\n\r\n"
        "Soll Ihre Fassung im Arbeitsverzeichnis bleiben?\r\n"
        "Ja: Ihre Fassung bleibt, die gespeicherte Fassung des anderen Bearbeiters wird abgelegt in [%3].\r\n"
        "Nein: Die gespeicherte Fassung des anderen Bearbeiters kommt ins Arbeitsverzeichnis, Ihre Fassung wird "
        "abgelegt in [%3]."_s.arg(QDir::toNativeSeparators(folder), listed(conflicts), QDir::toNativeSeparators(aside)),
        Dialogue::Button::Yes);
}

} // namespace

UnsavedWork::Sides UnsavedWork::compare(const QString& archiveFile, const QString& folder, bool nextVersion)
{
    KzMain& archives = KzMain::required();
    const Index archived = indexOf(archives.ListArchive(archiveFile));
    const Index current = indexOf(archives.ListFolder(folder));
    const std::optional<QList<IndexEntry>> recorded = archives.FolderBasis(folder);
    const std::optional<Index> basis = recorded ? std::optional<Index>(indexOf(*recorded)) : std::nullopt;
    QStringList names = archived.keys() + current.keys();
    if (basis) {
        names += basis->keys();
    }
    names.removeDuplicates();

    Sides sides;
    sides.basisKnown = basis.has_value();
    for (const QString& name : std::as_const(names)) {
        const IndexEntry* inArchive = find(archived, name);
        const IndexEntry* inFolder = find(current, name);
        if (isCertificate(name) && nextVersion) {
            continue; // the next version's own
        }
        if (!basis) {
            // A folder's certificate changes by a save only, which the archive then holds: the archive's is the
            // newest saved state's.
            if (!alike(inFolder, inArchive)) {
                (isCertificate(name) ? sides.incoming : inFolder ? sides.own : sides.archiveOnly) << name;
            }
            continue;
        }
        const IndexEntry* inBasis = find(*basis, name);
        const bool ownChange = !alike(inFolder, inBasis);
        const bool savedChange = !alike(inArchive, inBasis);
        if (isCertificate(name) && savedChange) {
            // Saved since: its history goes on from the newest save, a save of this folder that never reached the
            // archive included.
            if (!alike(inFolder, inArchive)) {
                sides.incoming << name;
            }
        } else if (ownChange && savedChange) {
            if (!alike(inFolder, inArchive)) {
                sides.conflicts << name;
            }
        } else if (ownChange) {
            sides.own << name;
        } else if (savedChange) {
            sides.incoming << name;
        }
    }
    sorted(sides);
    return sides;
}

QStringList UnsavedWork::differences(const QString& archiveFile, const QString& folder, bool withoutCertificate)
{
    KzMain& archives = KzMain::required();
    Index archived = indexOf(archives.ListArchive(archiveFile));
    QStringList differing;
    for (const IndexEntry& file : archives.ListFolder(folder)) {
        const auto entry = archived.constFind(file.name);
        if (entry == archived.cend() || !alike(&*entry, &file)) {
            differing << file.name;
        }
        if (entry != archived.cend()) {
            archived.erase(entry);
        }
    }
    differing << archived.keys();
    if (withoutCertificate) {
        differing.removeIf(isCertificate);
    }
    differing.sort(Qt::CaseInsensitive);
    return differing;
}

bool UnsavedWork::keepAtStart(const QString& archiveFile, const QString& folder, bool nextVersion)
{
    Sides sides;
    try {
        sides = compare(archiveFile, folder, nextVersion);
    } catch (const std::exception& e) {
        KZ_REPORT_STATIC(e);
        // The user decides, knowing why nothing is known of the folder: a guess either way could lose work.
        return userKeepsOwnWork(folder,
                                u"Der Vergleich mit dem Archiv ist nicht möglich: %1"_s.arg(Reporting::lastFailure()),
                                std::nullopt);
    }
    if (!sides.own.isEmpty()) {
        QString changes = listed(sides.own);
        if (!sides.archiveOnly.isEmpty()) {
            changes += u"\r\n\r\nNur im Archiv, von einem anderen Bearbeiter gespeichert oder hier entfernt; diese "
                       "Dateien kommen wieder ins Arbeitsverzeichnis:\r\n%1"_s.arg(listed(sides.archiveOnly));
        }
        // What goes is what the folder has and the archive has not; a file only removed comes back.
        const qsizetype lost = std::count_if(sides.own.cbegin(), sides.own.cend(), [&folder](const QString& name) {
            return QFileInfo(folder + u'/' + name).isFile();
        });
        if (!userKeepsOwnWork(folder, changes, lost)) {
            return false;
        }
    }
    if (!sides.incoming.isEmpty() || !sides.conflicts.isEmpty() || !sides.archiveOnly.isEmpty()) {
        const QString version = QFileInfo(QDir::cleanPath(folder)).fileName();
        const QString aside = u"%1Konflikte %2 %3/"_s.arg(parentOf(folder), version,
                                                          Environment::now().toString(u"yyyy-MM-dd_hh-mm-ss"_s));
        const bool ownStays = sides.conflicts.isEmpty() || ownSideStays(folder, sides.conflicts, aside);
        bringIn(archiveFile, folder, sides, ownStays, aside);
    }
    if (!sides.folderHoldsArchive() || !sides.basisKnown) {
        // The folder now holds the archive and the user's own changes on top.
        KzMain& archives = KzMain::required();
        archives.RecordFolderBasis(folder, archives.ListArchive(archiveFile));
    }
    return true;
}

void UnsavedWork::learn(const QString& folder)
{
    try {
        KzMain::required().ListFolder(folder);
    } catch (const std::exception&) {
        // Only the next start's check gets slower; the library itself is fine.
    }
}
