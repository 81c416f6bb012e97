#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// One editor per library: while a run edits a library, a lock file in its backup folder names the user, the
// computer, the process (with its start time, so that a process number given to a later process is told apart) and
// the time, and carries a token of the run. The lock is a lease: the run checks before every write to the shared
// folders that the token there is still its own, since a lock can be taken over. A lock whose process is gone
// (same computer) is taken over; one older than a day only when the user agrees, which the window asks.
class LibraryLock
{
public:
    struct Owner
    {
        QString user;
        QString computer;
        qint64 process = 0;
        QString started; // the process's start time as the system gives it; empty where unknown
        QDateTime since;
        QString token;
    };

    enum class Outcome {
        Held, // this run holds the lock
        HeldByOther, // owner() names who
        NotWritable, // no lock can be made or a stale one not removed; failure() says why
    };

    explicit LibraryLock(const QString& backupFolder);
    // Gives the lock up when it is held.
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // A lock older than a day whose process may still run is taken over only when it is the one agreed to: its
    // holder may have gone home without ending the tool, or may still be editing.
    Outcome acquire(const std::optional<Owner>& agreedTakeOver = std::nullopt);
    // The holder of a lock older than a day whose process may still run: only the user can tell whether that run
    // is abandoned. Empty when there is no such lock, or it cannot be read now.
    std::optional<Owner> oldHolder() const;
    // True while the lock file still carries this run's token. Otherwise owner() names who holds it now (nobody,
    // with an empty token, when the file is gone) and the lock counts as lost. Throws Exception when the file
    // cannot be read just now; the lock is not lost by that.
    bool stillHeld();
    // Removes the lock file only while it is this run's own.
    void release();
    bool held() const { return holding; }
    const Owner& owner() const { return lastOwner; }
    const QString& failure() const { return failureText; }
    const QString& fileName() const { return path; }
    // This run's token in the lock file; empty when it holds none.
    QString token() const { return holding ? runToken : QString(); }

    static QString describe(const Owner& owner);

private:
    enum class Made { Yes, Exists, Failed };
    Made create();
    bool readOwner(Owner& owner) const;
    static bool isGone(const Owner& owner);
    static bool isOld(const Owner& owner);

    QString path;
    Owner lastOwner;
    QString runToken;
    QString failureText;
    bool holding = false;
};
