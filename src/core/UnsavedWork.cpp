#include "UnsavedWork.h"

#include "ClassMainManager.h"
#include "Dialogue.h"
#include "Exception.h"
#include "Reporting.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Certificate = u"Certificate.INI"_s;

// Enough names for the user to recognise the work; a whole category would flood the question.
constexpr qsizetype NamesShown = 8;

QString listed(const QStringList& names)
{
    QStringList lines = names.first(std::min(names.size(), NamesShown));
    if (names.size() > NamesShown) {
        lines << u"... und %1 weitere"_s.arg(names.size() - NamesShown);
    }
    return lines.join(u"\r\n"_s);
}

} // namespace

QStringList UnsavedWork::differences(const QString& archiveFile, const QString& folder, bool withoutCertificate)
{
    KzMain& archives = KzMain::required();
    QHash<QString, IndexEntry> archived;
    for (IndexEntry& entry : archives.ListArchive(archiveFile)) {
        // Archives made on Windows may separate with "\".
        entry.name.replace(u'\\', u'/');
        archived.insert(entry.name, entry);
    }
    QStringList differing;
    for (const IndexEntry& file : archives.ListFolder(folder)) {
        const auto entry = archived.constFind(file.name);
        if (entry == archived.cend()) {
            differing << file.name;
            continue;
        }
        if (entry->size != file.size || entry->crc != file.crc) {
            differing << file.name;
        }
        archived.erase(entry);
    }
    differing << archived.keys();
    if (withoutCertificate) {
        differing.removeIf([](const QString& name) { return name.compare(Certificate, Qt::CaseInsensitive) == 0; });
    }
    differing.sort(Qt::CaseInsensitive);
    return differing;
}

bool UnsavedWork::keepAtStart(const QString& archiveFile, const QString& folder, bool nextVersion)
{
    QString changes;
    std::optional<qsizetype> lost;
    try {
        const QStringList differing = differences(archiveFile, folder, nextVersion);
        if (differing.isEmpty()) {
            return true;
        }
        changes = listed(differing);
        // What goes is what the folder has and the archive has not; a file only removed comes back.
        lost = std::count_if(differing.cbegin(), differing.cend(),
                             [&folder](const QString& name) { return QFileInfo(folder + u'/' + name).isFile(); });
    } catch (const std::exception& e) {
        KZ_REPORT_STATIC(e);
        // The user decides, knowing why nothing is known of the folder: a guess either way could lose work.
        changes = u"Der Vergleich mit dem Archiv ist nicht möglich: %1"_s.arg(Reporting::lastFailure());
    }
    Dialogue& dialogue = Dialogue::instance();
    // Escape and closing the box keep the work: only a Nein said twice discards it.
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

void UnsavedWork::learn(const QString& folder)
{
    try {
        KzMain::required().ListFolder(folder);
    } catch (const std::exception&) {
        // Only the next start's check gets slower; the library itself is fine.
    }
}
