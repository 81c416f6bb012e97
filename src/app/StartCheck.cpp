#include "StartCheck.h"

#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "platform/Dialogue.h"

#include <QDir>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

StartCheck::StartCheck(std::function<void()> save, QObject* parent)
    : QObject(parent)
    , m_save(std::move(save))
{
}

StartCheck::~StartCheck()
{
    m_stop = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void StartCheck::start(const QStringList& archives)
{
    if (m_thread || archives.isEmpty()) {
        return;
    }
    KzMain* service = KzMain::getInstance();
    if (!service) {
        return;
    }
    m_thread
        = QThread::create([this, service, archives] { m_result = service->CheckArchivesQuietly(archives, m_stop); });
    connect(m_thread, &QThread::finished, this, [this] { tell(); });
    m_thread->start(QThread::LowPriority);
}

void StartCheck::awaitBeforeEditing()
{
    if (m_thread) {
        m_thread->wait();
        tell();
    }
}

void StartCheck::tell()
{
    if (m_done || !m_thread) {
        return;
    }
    // Told by `finished`, the thread may still be on its way out; its result is whole once it is gone.
    m_thread->wait();
    m_done = true;
    m_findings = m_result;
    KzSysEdit& sysEdit = KzSysEdit::required();
    const QString ownArchive = sysEdit.getLibraryArchive();
    QStringList told;
    bool ownDamaged = false;
    for (const ArchiveFinding& finding : std::as_const(m_findings)) {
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
            m_save();
        }
        return;
    }
    Dialogue::instance().warn(text);
}
