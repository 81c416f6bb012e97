#include "LibraryLock.h"

#include "AnsiText.h"
#include "Environment.h"
#include "Exception.h"
#include "FileSystem.h"
#include "IniFile.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Section = u"LOCK"_s;
const QString TimeFormat = u"dd.MM.yyyy hh:mm:ss"_s;

LibraryLock::Owner thisRun()
{
    return {Environment::userName(), Environment::computerName(), Environment::processId(), Environment::now()};
}

bool sameComputer(const LibraryLock::Owner& owner)
{
    return owner.computer.compare(Environment::computerName(), Qt::CaseInsensitive) == 0;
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
    const Owner me = thisRun();
    const QByteArray text = AnsiText::encode(u"[LOCK]\r\nuser=%1\r\ncomputer=%2\r\nprocess=%3\r\nsince=%4\r\n"_s.arg(
        me.user, me.computer, QString::number(me.process), me.since.toString(TimeFormat)));
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    if (file.write(text) != text.size() || !file.flush()) {
        file.close();
        file.remove();
        throw Exception(u"Sperrdatei konnte nicht geschrieben werden [%1]"_s.arg(m_fileName));
    }
    m_owner = me;
    m_held = true;
    return true;
}

bool LibraryLock::readOwner()
{
    if (!QFile::exists(m_fileName)) {
        return false;
    }
    const IniFile file(m_fileName);
    m_owner.user = file.readString(Section, u"user"_s, QString());
    m_owner.computer = file.readString(Section, u"computer"_s, QString());
    m_owner.process = file.readString(Section, u"process"_s, QString()).toLongLong();
    m_owner.since = QDateTime::fromString(file.readString(Section, u"since"_s, QString()), TimeFormat);
    return true;
}

bool LibraryLock::acquire(const std::function<bool(const Owner&)>& takeOverOld)
{
    if (m_held) {
        return true;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (create()) {
            return true;
        }
        if (!readOwner()) {
            continue; // given up in the meantime
        }
        const bool gone = sameComputer(m_owner) && !Environment::processRunning(m_owner.process);
        const bool old
            = !sameComputer(m_owner) && (!m_owner.since.isValid() || m_owner.since.addDays(1) < Environment::now());
        if (!gone && !(old && takeOverOld && takeOverOld(m_owner))) {
            return false;
        }
        if (!FileSystem::removeFile(m_fileName) && QFile::exists(m_fileName)) {
            throw Exception(u"Sperrdatei konnte nicht entfernt werden [%1]"_s.arg(m_fileName));
        }
    }
    throw Exception(u"Sperrdatei konnte nicht angelegt werden [%1]"_s.arg(m_fileName));
}

void LibraryLock::release()
{
    if (!m_held) {
        return;
    }
    m_held = false;
    // Only our own lock goes: another run may have taken it over meanwhile.
    Owner me = m_owner;
    if (readOwner() && m_owner.process == me.process && sameComputer(m_owner)) {
        FileSystem::removeFile(m_fileName);
    }
    m_owner = me;
}
