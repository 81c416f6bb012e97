#include "LibraryLock.h"

#include "AnsiText.h"
#include "Environment.h"
#include "FileSystem.h"
#include "IniFile.h"

#include <QFile>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Section = u"LOCK"_s;
const QString TimeFormat = u"dd.MM.yyyy hh:mm:ss"_s;

bool sameComputer(const LibraryLock::Owner& owner)
{
    return owner.computer.compare(Environment::computerName(), Qt::CaseInsensitive) == 0;
}

QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

} // namespace

LibraryLock::LibraryLock(const QString& backupFolder)
    : m_fileName(FileSystem::withSeparator(backupFolder) + u"ZLA-Manager.lock"_s)
{
}

LibraryLock::~LibraryLock()
{
    release();
}

QString LibraryLock::describe(const Owner& owner)
{
    return u"%1 auf %2 seit %3"_s.arg(owner.user.isEmpty() ? u"Unbekannt"_s : owner.user, owner.computer,
                                      owner.since.toString(TimeFormat));
}

// Made only where no lock file is: of two runs starting at once, one makes it.
bool LibraryLock::create()
{
    const qint64 process = Environment::processId();
    const Owner me {Environment::userName(),
                    Environment::computerName(),
                    process,
                    Environment::processStartTime(process),
                    Environment::now(),
                    newToken()};
    const QByteArray text = AnsiText::encode(
        u"[LOCK]\r\nuser=%1\r\ncomputer=%2\r\nprocess=%3\r\nstarted=%4\r\nsince=%5\r\ntoken=%6\r\n"_s.arg(
            me.user, me.computer, QString::number(me.process), me.started, me.since.toString(TimeFormat), me.token));
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (!QFile::exists(m_fileName)) {
            m_failure = file.errorString();
        }
        return false;
    }
    if (file.write(text) != text.size() || !file.flush()) {
        m_failure = file.errorString();
        file.close();
        file.remove();
        return false;
    }
    m_owner = me;
    m_token = me.token;
    m_held = true;
    return true;
}

bool LibraryLock::readOwner(Owner& owner) const
{
    if (!QFile::exists(m_fileName)) {
        return false;
    }
    const IniFile file(m_fileName);
    owner.user = file.readString(Section, u"user"_s, QString());
    owner.computer = file.readString(Section, u"computer"_s, QString());
    owner.process = file.readString(Section, u"process"_s, QString()).toLongLong();
    owner.started = file.readString(Section, u"started"_s, QString());
    owner.since = QDateTime::fromString(file.readString(Section, u"since"_s, QString()), TimeFormat);
    owner.token = file.readString(Section, u"token"_s, QString());
    return true;
}

LibraryLock::Outcome LibraryLock::acquire(const std::function<bool(const Owner&)>& takeOverOld)
{
    if (m_held) {
        return Outcome::Held;
    }
    m_failure.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (create()) {
            return Outcome::Held;
        }
        if (!m_failure.isEmpty()) {
            m_failure = u"Die Sperrdatei kann nicht angelegt werden, im Sicherungsverzeichnis fehlt das Schreibrecht "
                        "[%1] %2"_s.arg(m_fileName, m_failure);
            return Outcome::NotWritable;
        }
        m_owner = {};
        if (!readOwner(m_owner)) {
            continue; // given up in the meantime
        }
        // A process number of this computer may since belong to another process; its start time tells.
        const bool gone = sameComputer(m_owner) && !Environment::processAlive(m_owner.process, m_owner.started);
        const bool old = !m_owner.since.isValid() || m_owner.since.addDays(1) < Environment::now();
        if (!gone && !(old && takeOverOld && takeOverOld(m_owner))) {
            return Outcome::HeldByOther;
        }
        if (!FileSystem::removeFile(m_fileName) && QFile::exists(m_fileName)) {
            m_failure = u"Die veraltete Sperrdatei kann nicht entfernt werden, im Sicherungsverzeichnis fehlt das "
                        "Schreibrecht [%1]"_s.arg(m_fileName);
            return Outcome::NotWritable;
        }
    }
    m_failure = u"Sperrdatei konnte nicht angelegt werden [%1]"_s.arg(m_fileName);
    return Outcome::NotWritable;
}

bool LibraryLock::stillHeld()
{
    if (!m_held) {
        return false;
    }
    Owner now;
    if (readOwner(now) && now.token == m_token) {
        return true;
    }
    m_owner = now;
    m_held = false;
    return false;
}

void LibraryLock::release()
{
    if (!m_held) {
        return;
    }
    m_held = false;
    // Only our own lock goes: another run may have taken it over meanwhile.
    Owner now;
    if (readOwner(now) && now.token == m_token) {
        FileSystem::removeFile(m_fileName);
    }
}
