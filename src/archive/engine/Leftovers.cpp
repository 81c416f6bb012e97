#include "Leftovers.h"

#include "platform/Exception.h"
#include "platform/TemporaryNames.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// The packer's parts, in the system's temporary folder; the process id in the name tells whose they are.
void removePackerScratch()
{
    const QStringList failed = TemporaryNames::removeScratchOfGoneProcesses(u"pack"_s);
    if (!failed.isEmpty()) {
        throw Zla::Exception(u"Datei konnte nicht gelöscht werden [%1]"_s.arg(failed.last()));
    }
}

} // namespace

namespace Archive {

void removeLeftovers(const QString& archiveFolder, const QString& workingFolder, const QString& approvalFolder)
{
    // Every place is looked at, also after one failed; the first failure is what is told.
    std::exception_ptr first;
    const auto attempt = [&first](const auto& step) {
        try {
            step();
        } catch (const std::exception&) {
            if (!first) {
                first = std::current_exception();
            }
        }
    };
    using TemporaryNames::Place;
    attempt([&] { TemporaryNames::removeLeftovers(archiveFolder, Place::Backup); });
    attempt(removePackerScratch);
    if (!workingFolder.isEmpty()) {
        attempt([&] { TemporaryNames::removeLeftovers(workingFolder, Place::Working); });
    }
    if (!approvalFolder.isEmpty()) {
        attempt([&] { TemporaryNames::removeLeftovers(approvalFolder, Place::Approval); });
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

} // namespace Archive
