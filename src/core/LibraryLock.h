#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

// One editor per library: while a run edits a library, a lock file in its backup folder names the user, the
// computer, the process and the time. Another run, on this or another computer, does not take the library while
// the lock holds. A lock whose process is gone (same computer) is taken over; one of another computer older than
// a day only when the user agrees.
class LibraryLock
{
public:
    struct Owner
    {
        QString user;
        QString computer;
        qint64 process = 0;
        QDateTime since;
    };

    explicit LibraryLock(const QString& backupFolder);
    // Gives the lock up when it is held.
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // True when this run holds the lock afterwards. takeOverOld is asked about a lock of another computer that is
    // older than a day. Throws Exception when the lock file can be neither read nor written.
    bool acquire(const std::function<bool(const Owner&)>& takeOverOld);
    void release();
    bool held() const { return m_held; }
    // Who holds the lock when acquire said no.
    const Owner& owner() const { return m_owner; }
    const QString& fileName() const { return m_fileName; }

    static QString describe(const Owner& owner);

private:
    bool create();
    bool readOwner();

    QString m_fileName;
    Owner m_owner;
    bool m_held = false;
};
