#include "LibraryView.h"

#include "Environment.h"
#include "Exception.h"
#include "FileSystem.h"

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
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/zla-view-%1-XXXXXX"_s.arg(process));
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
    static const QRegularExpression name(u"^zla-view-(\\d{1,10})-[A-Za-z0-9]{6}$"_s);
    QStringList failed;
    const QFileInfoList folders
        = QDir(QDir::tempPath()).entryInfoList({u"zla-view-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& folder : folders) {
        const QRegularExpressionMatch match = name.match(folder.fileName());
        if (!match.hasMatch() || folder.isSymLink()) {
            continue;
        }
        const qint64 process = match.captured(1).toLongLong();
        QFile owner(folder.filePath() + u'/' + Owner);
        const bool claimed = owner.open(QIODevice::ReadOnly);
        const QString started = claimed ? QString::fromUtf8(owner.readAll()) : QString();
        const bool stale = claimed ? !Environment::processAlive(process, started)
                                   : folder.lastModified().secsTo(QDateTime::currentDateTime()) > UnclaimedSeconds;
        if (stale && process != Environment::processId() && !QDir(folder.filePath()).removeRecursively()) {
            failed << folder.filePath();
        }
    }
    return failed;
}
