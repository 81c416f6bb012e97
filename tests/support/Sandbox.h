#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// A temporary folder that the program takes as its own folder, with a clock that stands still until moved.
// The single instances are reset when the sandbox comes and goes: each test starts a new error log, reads the
// settings anew and resolves its own library.
class Sandbox
{
public:
    explicit Sandbox(const QDateTime& now = QDateTime(QDate(2015, 3, 5), QTime(9, 12, 44)));
    ~Sandbox();

    // A path inside the sandbox.
    QString path(const QString& relative = QString()) const;
    QString programFolder() const;
    // The user's own folder of the program, for settings and logs where the program folder cannot be written.
    QString userFolder() const;

    // "KOBManager.INI" naming the folders A (approval), B (backup), W (working) and P (pictures) of the sandbox; B and
    // W are made.
    void writeSettings(int minVersionNumber = 1) const;
    QString approval() const { return shared(QStringLiteral("A/")); }
    QString backup() const { return shared(QStringLiteral("B/")); }
    // The approval and backup folders as A and B in another folder, a network share, from the next settings on.
    void shareFolders(const QString& folder) { sharedFolder = folder; }
    QString working() const { return path(QStringLiteral("W/")); }
    // Another editor of the same library, on a computer of their own: a program folder "<name>/program/" whose
    // KOBManager.INI names the sandbox's approval and backup folders and a working folder "<name>/W/" of their own.
    // Returns the program folder.
    QString colleague(const QString& name) const;

    QDateTime now() const { return clockTime; }
    void setNow(const QDateTime& now);
    void advance(int seconds);

    // The error log of the run, in the program folder or the user's; empty when there is none.
    QString errorLogPath() const;
    QByteArray errorLogBytes() const;

    static void writeFile(const QString& path, const QByteArray& bytes);
    // The system's reason, as the program words it, why a file cannot be made on a path that runs through a file.
    static QString pathThroughFileReason();
    // A test seam for FileSystem::beforeChange that refuses every change inside the folder, whatever separators
    // and case the path comes in, and lets everything else pass.
    static std::function<bool(const QString&)> refuseChangesIn(const QString& folder);
    // The file or folder as last written so many hours ago.
    static void age(const QString& path, int hours);
    static QByteArray readFile(const QString& path);

private:
    QString shared(const QString& name) const { return sharedFolder.isEmpty() ? path(name) : sharedFolder + name; }

    QTemporaryDir dir;
    QDateTime clockTime;
    QString sharedFolder;
};
