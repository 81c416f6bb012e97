#include "StartCheck.h"

#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "platform/Dialogue.h"

#include <QDir>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

StartCheck::StartCheck(std::function<void()> save, QObject* parent)
    : QObject(parent)
    , saveLibrary(std::move(save))
{
}

StartCheck::~StartCheck()
{
    stop = true;
    if (checkThread) {
        checkThread->wait();
        delete checkThread;
    }
}

void StartCheck::start(const QStringList& archives)
{
    if (checkThread || archives.isEmpty()) {
        return;
    }
    KzMain* service = KzMain::getInstance();
    if (!service) {
        return;
    }
    checkThread
        = QThread::create([this, service, archives] { result = service->CheckArchivesQuietly(archives, stop); });
    connect(checkThread, &QThread::finished, this, [this] { tell(); });
    checkThread->start(QThread::LowPriority);
}

void StartCheck::awaitBeforeEditing()
{
    if (checkThread) {
        checkThread->wait();
        tell();
    }
}

void StartCheck::tell()
{
    if (done || !checkThread) {
        return;
    }
    // Told by `finished`, the thread may still be on its way out; its result is whole once it is gone.
    checkThread->wait();
    done = true;
    checkedArchives = result;
    KzSysEdit& sysEdit = KzSysEdit::required();
    const QString ownArchive = sysEdit.getLibraryArchive();
    QStringList told;
    bool ownDamaged = false;
    for (const ArchiveFinding& finding : std::as_const(checkedArchives)) {
        if (finding.sound()) {
            continue;
        }
        const QString damage = u"%1:\r\n%2"_s.arg(QDir::toNativeSeparators(finding.archive), finding.text());
        if (finding.archive == ownArchive) {
            ownDamaged = true;
            told << u"Beschädigt ist das Archiv der Version %1, die gerade bearbeitet wird:\r\n%2\r\nDie nächste "
                    "Speicherung schreibt es aus dem Arbeitsverzeichnis neu."_s.arg(sysEdit.GetNameOfLibrary(), damage);
        } else {
            told << u"Beschädigt ist die Kopie für die Planer im Freigabeverzeichnis:\r\n%1\r\nDie nächste "
                    "Veröffentlichung („Bibliothek veröffentlichen“) schreibt sie neu; bis dahin erhalten die Planer "
                    "eine beschädigte Bibliothek."_s.arg(damage);
        }
    }
    if (told.isEmpty()) {
        return;
    }
    const QString text = told.join(u"\r\n\r\n"_s);
    // Saving repairs what the working folder still holds whole; a run that may not save can only tell.
    if (ownDamaged && !sysEdit.isPublished() && sysEdit.editingRefusal().isEmpty()) {
        if (Dialogue::instance().ask(text + u"\r\n\r\nSoll die Bibliothek jetzt gespeichert werden?"_s)) {
            saveLibrary();
        }
        return;
    }
    Dialogue::instance().warn(text);
}
