#pragma once

#include <QString>
#include <optional>

// The one place that names the program's temporary files and folders, and knows them again. Every file the program
// writes whole is first written beside its target under a name of its own and then renamed; every scratch folder
// has such a name. A start that holds the library's lock removes what killed runs left of them, in the backup,
// approval and working folders and in every library folder there; the packer never packs one.
//
// A name carries its writer, 8 hex digits of the library lock's token while the run holds it: only the holder of
// the lock writes in those folders, so what another writer left has lost its run. A name without a writer goes
// once nothing has written to it for an hour.
namespace TemporaryNames {

void setWriter(const QString& token);
QString writer();

// A file written beside `target`: "<target>.zlatmp-<writer>-<6 hex digits>", "x" for no writer.
QString beside(const QString& target);
// The same as a template for QTemporaryFile or QTemporaryDir ("XXXXXX" at the end).
QString besideTemplate(const QString& target);
// A scratch folder in `folder`, as a QTemporaryDir template: ".zlatmp-<purpose>-<writer>-XXXXXX".
QString scratchTemplate(const QString& folder, const QString& purpose);
// True for a name that beside(), besideTemplate() or scratchTemplate() make.
bool isTemporary(const QString& name);

// A scratch folder of this process in the system's temporary folder: "zla-<purpose>-<process id>-XXXXXX".
QString processScratchTemplate(const QString& purpose);
// The process of such a folder's name; 0 for one an older tool made without it ("zla-<purpose>-XXXXXX"); nothing
// for another name.
std::optional<qint64> processOfScratch(const QString& name, const QString& purpose);
// The file in such a folder that says when its process began: with the process number it tells the process from a
// later one that was given the same number.
QString scratchOwnerName();
// Removes the scratch folders of this purpose whose process is gone, never this process's own. A folder that names
// its process's start time goes once that process has ended; one that does not, once no process has its number or
// it is a day old. Returns the folders that could not be removed.
QStringList removeScratchOfGoneProcesses(const QString& purpose);

// Where leftovers are looked for; each place also knows the names older versions of the tool left there.
enum class Place {
    Backup, // archives written beside their targets, staged publications
    Approval, // the copies for the planners
    Working, // unpacks, scratch folders, the records beside the version folders, and every version folder in it
};
// Removes the leftovers of runs that are gone from the folder. Throws Exception naming one that could not be
// removed.
void removeLeftovers(const QString& folder, Place place);

} // namespace TemporaryNames
