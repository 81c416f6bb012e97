#include "Sandbox.h"

#include "core/ClassSysEditTesting.h"
#include "errors/ErrorManagementTesting.h"
#include "platform/EnvironmentTesting.h"
#include "platform/FileSystemTesting.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Sandbox::Sandbox(const QDateTime& now)
    : clockTime(now)
{
    QDir().mkpath(dir.filePath(QStringLiteral("program")));
    resetErrorManagementForTests();
    resetSysEditForTests();
    Environment::Testing::reset();
    Environment::Testing::setProgramFolder(programFolder());
    Environment::Testing::setClock([this] { return clockTime; });
    // The user's own folder of the program is the sandbox's as well, never the real user's.
    Environment::Testing::setVariable(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("user")));
    Environment::Testing::setVariable(QStringLiteral("APPDATA"),
                                      QDir::toNativeSeparators(path(QStringLiteral("user"))));
}

QString Sandbox::userFolder() const
{
    return path(QStringLiteral("user/ZLA-Manager/"));
}

Sandbox::~Sandbox()
{
    // A failed check must not leave a seam that refuses changes to the next test.
    FileSystem::Testing::setBeforeChange({});
    resetSysEditForTests();
    resetErrorManagementForTests();
    Environment::Testing::reset();
}

QString Sandbox::path(const QString& relative) const
{
    return relative.isEmpty() ? dir.path() + QLatin1Char('/') : dir.filePath(relative);
}

QString Sandbox::programFolder() const
{
    return dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
}

namespace {

void writeFolders(const QString& programFolder, const QString& approval, const QString& backup, const QString& working)
{
    IniFile settings(programFolder + QStringLiteral("KOBManager.INI"));
    settings.writeString(QStringLiteral("PATHS"), QStringLiteral("ApprovalPath"), approval);
    settings.writeString(QStringLiteral("PATHS"), QStringLiteral("BackupPath"), backup);
    settings.writeString(QStringLiteral("PATHS"), QStringLiteral("WorkingPath"), working);
    QDir().mkpath(working);
}

} // namespace

QString Sandbox::colleague(const QString& name) const
{
    const QString program = path(name + QStringLiteral("/program/"));
    QDir().mkpath(program);
    writeFolders(program, shared(QStringLiteral("A")), shared(QStringLiteral("B")), path(name + QStringLiteral("/W")));
    return program;
}

void Sandbox::writeSettings(int minVersionNumber) const
{
    writeFolders(programFolder(), shared(QStringLiteral("A")), shared(QStringLiteral("B")), path(QStringLiteral("W")));
    IniFile settings(programFolder() + QStringLiteral("KOBManager.INI"));
    settings.writeString(QStringLiteral("PATHS"), QStringLiteral("InitialFileOpenPath"), path(QStringLiteral("P")));
    settings.writeInteger(QStringLiteral("VERSION"), QStringLiteral("MinVersionNumber"), minVersionNumber);
    // A library's folders that are missing are made only when the user agrees; a sandbox's are there.
    QDir().mkpath(approval());
    QDir().mkpath(backup());
    QDir().mkpath(working());
}

void Sandbox::setNow(const QDateTime& now)
{
    clockTime = now;
}

void Sandbox::advance(int seconds)
{
    clockTime = clockTime.addSecs(seconds);
}

QString Sandbox::pathThroughFileReason()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Das System kann die angegebene Datei nicht finden.");
#else
    return QStringLiteral("Das System kann den angegebenen Pfad nicht finden.");
#endif
}

std::function<bool(const QString&)> Sandbox::refuseChangesIn(const QString& folder)
{
    const QString inside = QDir::fromNativeSeparators(folder);
    return [inside](const QString& path) {
        return !QDir::fromNativeSeparators(path).startsWith(inside, Qt::CaseInsensitive);
    };
}

QString Sandbox::errorLogPath() const
{
    for (const QString& folder : {programFolder(), userFolder()}) {
        const QStringList logs = QDir(folder).entryList({QStringLiteral("ERROR_*.log")}, QDir::Files);
        if (!logs.isEmpty()) {
            return folder + logs.first();
        }
    }
    return {};
}

QByteArray Sandbox::errorLogBytes() const
{
    const QString log = errorLogPath();
    return log.isEmpty() ? QByteArray() : readFile(log);
}

void Sandbox::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

void Sandbox::age(const QString& path, int hours)
{
    const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-3600LL * hours);
#ifdef Q_OS_WIN
    // The C runtime opens no folder to set its times; a handle with the backup semantics does.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                      FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ULARGE_INTEGER steps; // 100 ns since 1601
    steps.QuadPart = quint64(when.toMSecsSinceEpoch()) * 10000 + 116444736000000000ULL;
    const FILETIME time {steps.LowPart, steps.HighPart};
    const bool set = handle != INVALID_HANDLE_VALUE && SetFileTime(handle, nullptr, nullptr, &time);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    if (!set) {
        qFatal("cannot age %s", qPrintable(path));
    }
#else
    std::error_code error;
    std::filesystem::last_write_time(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours), error);
    Q_UNUSED(when);
    if (error) {
        qFatal("cannot age %s", qPrintable(path));
    }
#endif
}

QByteArray Sandbox::readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
