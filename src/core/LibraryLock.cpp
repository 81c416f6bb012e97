#include "LibraryLock.h"

#include "platform/AnsiText.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/IniDocument.h"
#include "platform/LibraryLayout.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Section = u"LOCK"_s;
const QString TimeFormat = u"dd.MM.yyyy hh:mm:ss"_s;
// The lock's time has whole seconds, and is written a moment after its process began.
constexpr int LockWrittenWithin = 2;

bool sameComputer(const LibraryLock::Owner& owner)
{
    return owner.computer.compare(Environment::computerName(), Qt::CaseInsensitive) == 0;
}

// The same lock file, not a new one another run made meanwhile.
bool sameLock(const LibraryLock::Owner& one, const LibraryLock::Owner& other)
{
    return one.token == other.token && one.process == other.process && one.since == other.since;
}

QString newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

} // namespace

LibraryLock::LibraryLock(const QString& backupFolder)
    : path(LibraryLayout::lockIn(backupFolder))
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
LibraryLock::Made LibraryLock::create()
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
    switch (FileSystem::createNewFile(path, text, &failureText)) {
    case FileSystem::Created::Exists:
        return Made::Exists;
    case FileSystem::Created::Failed:
        return Made::Failed;
    case FileSystem::Created::Yes:
        break;
    }
    lastOwner = me;
    runToken = me.token;
    holding = true;
    return Made::Yes;
}

// False when there is no lock file; Exception when there is one that cannot be read (a share that hiccups, a
// file another program holds): that tells nothing about who holds the lock.
bool LibraryLock::readOwner(Owner& owner) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A share that is not connected just now shows no file either: that says nothing of the lock.
        if (!FileSystem::folderExists(QFileInfo(path).absolutePath())) {
            throw Zla::Exception(
                u"Das Sicherungsverzeichnis ist gerade nicht erreichbar, die Sperrdatei kann nicht gelesen werden [%1]"_s
                    .arg(path));
        }
        if (!QFile::exists(path)) {
            return false;
        }
        throw Zla::Exception(u"Sperrdatei konnte nicht gelesen werden [%1] %2"_s.arg(path, file.errorString()));
    }
    const IniDocument text(file.readAll());
    const auto value = [&text](const QString& key) {
        const int line = text.findKey(Section, key);
        return line < 0 ? QString() : text.at(line).value;
    };
    owner.user = value(u"user"_s);
    owner.computer = value(u"computer"_s);
    owner.process = value(u"process"_s).toLongLong();
    owner.started = value(u"started"_s);
    owner.since = QDateTime::fromString(value(u"since"_s), TimeFormat);
    owner.token = value(u"token"_s);
    // A lock still being written, or cut short, counts from when it was written.
    if (!owner.since.isValid()) {
        owner.since = QFileInfo(file).lastModified();
    }
    return true;
}

// A process number of this computer may since belong to another process; its start time tells. A lock without
// one (an older tool's, or a system that could not say) is held by a process that began before the lock was
// written: one that began later only got the number.
bool LibraryLock::isGone(const Owner& owner)
{
    if (!sameComputer(owner)) {
        return false;
    }
    if (!Environment::processAlive(owner.process, owner.started)) {
        return true;
    }
    if (!owner.started.isEmpty()) {
        return false;
    }
    const QDateTime began = Environment::processBegan(owner.process);
    return began.isValid() && owner.since.isValid() && began > owner.since.addSecs(LockWrittenWithin);
}

bool LibraryLock::isOld(const Owner& owner)
{
    return owner.since.addDays(1) < Environment::now();
}

std::optional<LibraryLock::Owner> LibraryLock::oldHolder() const
{
    try {
        Owner owner;
        if (!holding && readOwner(owner) && !isGone(owner) && isOld(owner)) {
            return owner;
        }
    } catch (const std::exception&) {
        // Unreadable now: the opening judges it again and reports it.
    }
    return std::nullopt;
}

LibraryLock::Outcome LibraryLock::acquire(const std::optional<Owner>& agreedTakeOver)
{
    if (holding) {
        return Outcome::Held;
    }
    failureText.clear();
    int unwritable = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Made made = create();
        if (made == Made::Yes) {
            return Outcome::Held;
        }
        // A lock given up between the try and the look is no missing permission: tried again.
        if (made == Made::Failed) {
            ++unwritable;
            continue;
        }
        Owner judged;
        if (!readOwner(judged)) {
            continue; // given up in the meantime
        }
        lastOwner = judged;
        const bool agreed = agreedTakeOver && sameLock(*agreedTakeOver, judged);
        if (!isGone(judged) && !(isOld(judged) && agreed)) {
            return Outcome::HeldByOther;
        }
        // Only the lock that was judged goes: another run may have made a new one meanwhile.
        Owner now;
        if (!readOwner(now) || !sameLock(now, judged)) {
            continue;
        }
        if (!FileSystem::removeFile(path) && QFile::exists(path)) {
            failureText = u"Die veraltete Sperrdatei kann nicht entfernt werden, im Sicherungsverzeichnis fehlt das "
                          "Schreibrecht [%1]"_s.arg(path);
            return Outcome::NotWritable;
        }
    }
    failureText = unwritable > 0 ? u"Die Sperrdatei kann nicht angelegt werden, im Sicherungsverzeichnis fehlt das "
                                   "Schreibrecht [%1] %2"_s.arg(path, failureText)
                                 : u"Sperrdatei konnte nicht angelegt werden [%1]"_s.arg(path);
    return Outcome::NotWritable;
}

bool LibraryLock::stillHeld()
{
    if (!holding) {
        return false;
    }
    Owner now;
    if (readOwner(now) && now.token == runToken) {
        return true;
    }
    lastOwner = now;
    holding = false;
    return false;
}

void LibraryLock::release()
{
    holding = false;
    if (runToken.isEmpty()) {
        return;
    }
    // Only our own lock goes: another run may have taken it over meanwhile.
    try {
        Owner now;
        if (readOwner(now) && now.token == runToken) {
            FileSystem::removeFile(path);
        }
    } catch (const std::exception&) {
        // Unreadable now: left for the next start to judge, as a lock whose process is gone.
    }
    runToken.clear();
}
