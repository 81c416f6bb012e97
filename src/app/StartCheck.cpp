#include "StartCheck.h"

#include "ClassSysEdit.h"
#include "Dialogue.h"

#include <QDir>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

StartCheck::StartCheck(QObject* parent)
    : QObject(parent)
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
    m_thread = QThread::create([this, archives] { m_result = KzSysEdit::CheckArchivesQuietly(archives, m_stop); });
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
    QStringList damaged;
    for (const CheckedArchive& finding : std::as_const(m_findings)) {
        if (!finding.sound()) {
            damaged << u"%1:\r\n%2"_s.arg(QDir::toNativeSeparators(finding.archive), finding.damage);
        }
    }
    if (!damaged.isEmpty()) {
        Dialogue::instance().warn(
            u"Beschädigt ist das Archiv %1\r\n\r\nBitte in „Ältere Version als Grundlage ...“ mit „Archive prüfen ...“ "
            "die neueste unbeschädigte Version finden und sie als Grundlage übernehmen, bevor Sie die Bibliothek "
            "bearbeiten oder veröffentlichen."_s.arg(damaged.join(u"\r\n"_s)));
    }
}
