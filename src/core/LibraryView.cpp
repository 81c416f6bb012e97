#include "LibraryView.h"

#include "Environment.h"
#include "Exception.h"
#include "FileSystem.h"
#include "TemporaryNames.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Owner = u"ZLA-Manager.view"_s;
// A view killed before it wrote its owner file has nothing in it worth a day.
constexpr qint64 UnclaimedSeconds = 24 * 60 * 60;

} // namespace

LibraryView::LibraryView()
{
    const qint64 process = Environment::processId();
    m_folder = std::make_unique<QTemporaryDir>(TemporaryNames::processScratchTemplate(u"view"_s));
    if (!m_folder->isValid()) {
        throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [%1]"_s.arg(QDir::tempPath()));
    }
    FileSystem::writeFileSafely(m_folder->filePath(Owner), Environment::processStartTime(process).toUtf8());
}

LibraryView::~LibraryView() = default;

QString LibraryView::workingFolder() const
{
    return FileSystem::withSeparator(m_folder->path());
}

QStringList LibraryView::removeStale()
{
    QStringList failed;
    const QFileInfoList folders
        = QDir(QDir::tempPath()).entryInfoList({u"zla-view-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const std::optional<qint64> process = TemporaryNames::processOfScratch(folder.fileName(), u"view"_s);
        if (!process || *process == 0 || folder.isSymLink()) {
            continue;
        }
        // Closed before the removal: Windows deletes no file that is open.
        QFile owner(folder.filePath() + u'/' + Owner);
        const bool claimed = owner.open(QIODevice::ReadOnly);
        const QString started = claimed ? QString::fromUtf8(owner.readAll()) : QString();
        owner.close();
        const bool stale = claimed ? !Environment::processAlive(*process, started)
                                   : folder.lastModified().secsTo(QDateTime::currentDateTime()) > UnclaimedSeconds;
        if (stale && *process != Environment::processId() && !QDir(folder.filePath()).removeRecursively()) {
            failed << folder.filePath();
        }
    }
    return failed;
}
