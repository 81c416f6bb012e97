/*
 * Makes this process its own scratch folder for viewing the library and writes the process's start
 * time into it, so removeStale() in a later run can tell whether the owning process is gone.
 */
#include "LibraryView.h"

#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryNames.h"

#include <QDir>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

LibraryView::LibraryView()
{
    const qint64 process = Environment::processId();
    viewFolder = std::make_unique<QTemporaryDir>(TemporaryNames::processScratchTemplate(u"view"_s));
    if (!viewFolder->isValid()) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
    }
    // Written only once the folder is valid; the start time, and not the id alone, ties the folder
    // to this very run.
    FileSystem::writeFileSafely(viewFolder->filePath(TemporaryNames::scratchOwnerName()),
                                Environment::processStartTime(process).toUtf8());
}

LibraryView::~LibraryView() = default;

QString LibraryView::workingFolder() const
{
    return FileSystem::withSeparator(viewFolder->path());
}

QStringList LibraryView::removeStale()
{
    return TemporaryNames::removeScratchOfGoneProcesses(u"view"_s);
}
