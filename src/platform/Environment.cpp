/*
 * Answers questions about the program folder, environment variables, the clock and processes on
 * this computer. Every lookup first consults one static Overrides that the testing functions fill,
 * so tests redirect folders, variables and time without touching the real process. A process's
 * start time is kept as an opaque string token that tells a process from a later one with the same
 * number, and processBegan turns that token back into a time.
 */
#include "Environment.h"

#include "EnvironmentTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include "platform/win32/Win32Files.h"

#include <cstdio>
#include <windows.h>
#else
#include <QFile>
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Empty or unset fields mean no override; reset replaces the whole set with a fresh one.
struct Overrides
{
    QString programFolder;
    QHash<QString, QString> variables;
    std::function<QDateTime()> clock;
};

Overrides& overrides()
{
    static Overrides instance;
    return instance;
}

QString withSeparator(QString folder)
{
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) {
        folder += u'/';
    }
    return folder;
}

} // namespace

namespace Environment {

QString programFolder()
{
    // An overridden program folder also changes programFilePath.
    if (!overrides().programFolder.isEmpty()) {
        return withSeparator(overrides().programFolder);
    }
    return withSeparator(QCoreApplication::applicationDirPath());
}

QString userFolder()
{
#ifdef Q_OS_WIN
    QString base = variable(u"APPDATA"_s);
    if (base.isEmpty()) {
        base = QDir::homePath() + u"/AppData/Roaming"_s;
    }
#else
    // A relative XDG folder is to be ignored, as the XDG rules say.
    QString base = variable(u"XDG_CONFIG_HOME"_s);
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        base = QDir::homePath() + u"/.config"_s;
    }
#endif
    // XDG_CONFIG_HOME "/home/u/cfg" gives "/home/u/cfg/ZLA-Manager/"; backslashes from APPDATA are
    // turned into slashes first.
    return withSeparator(QDir::fromNativeSeparators(base)) + u"ZLA-Manager/"_s;
}

QString programFilePath()
{
    if (!overrides().programFolder.isEmpty()) {
        return programFolder() + u"ZLA-Manager"_s;
    }
    return QCoreApplication::applicationFilePath();
}

QString variable(const QString& name)
{
    auto it = overrides().variables.constFind(name);
    // An override wins even when its value is empty, so a test can blank a variable the system
    // sets.
    return it != overrides().variables.cend() ? *it : qEnvironmentVariable(name.toLocal8Bit().constData());
}

QDateTime now()
{
    return overrides().clock ? overrides().clock() : QDateTime::currentDateTime();
}

QString userName()
{
    const QString windowsName = variable(u"USERNAME"_s);
    // USERNAME is tried first and USER only when it is empty or unset.
    return windowsName.isEmpty() ? variable(u"USER"_s) : windowsName;
}

QString computerName()
{
    return QSysInfo::machineHostName();
}

qint64 processId()
{
    return QCoreApplication::applicationPid();
}

bool processRunning(qint64 pid)
{
    if (pid <= 0) {
        return false;
    }
#ifdef Q_OS_WIN
    return Win32Files::processAlive(std::uint32_t(pid));
#else
    // Signal 0 only checks the process: EPERM means it exists but belongs to another user, so it
    // still counts as running.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

QString processStartTime(qint64 pid)
{
    if (pid <= 0) {
        return {};
    }
#ifdef Q_OS_WIN
    return QString::fromStdWString(Win32Files::processStartTime(std::uint32_t(pid)));
#elif defined(Q_OS_LINUX)
    // Field 22 of the process's stat line counts clock ticks from the boot; the boot's own id makes it unique.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    QFile boot(u"/proc/sys/kernel/random/boot_id"_s);
    if (!stat.open(QIODevice::ReadOnly) || !boot.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray line = stat.readAll();
    // The command name in parentheses may hold blanks; the fields after it are counted from its end.
    const qsizetype nameEnd = line.lastIndexOf(')');
    // Skipping ") " puts field 3 at index 0, so field 22 is index 19 and at least 20 fields are
    // needed; the token looks like "<boot id>/<ticks>".
    const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
    if (nameEnd < 0 || fields.size() < 20) {
        return {};
    }
    return QString::fromLatin1(boot.readAll().trimmed() + '/' + fields.at(19));
#else
    return {};
#endif
}

bool processAlive(qint64 pid, const QString& started)
{
    if (!processRunning(pid)) {
        return false;
    }
    const QString now = processStartTime(pid);
    // An unknown start time on either side cannot tell two processes apart, so the running process
    // is taken as the one meant.
    return started.isEmpty() || now.isEmpty() || now == started;
}

QDateTime processBegan(qint64 pid)
{
    const QString started = processStartTime(pid);
    if (started.isEmpty()) {
        return {};
    }
#ifdef Q_OS_WIN
    // A FILETIME: 100 ns steps since 1601-01-01 UTC.
    bool ok = false;
    const quint64 steps = started.toULongLong(&ok);
    constexpr quint64 StepsTo1970 = 116444736000000000ULL;
    if (!ok || steps < StepsTo1970) {
        return {};
    }
    // The offset is subtracted and the steps divided by 10000 into milliseconds: the offset plus
    // 10000 steps is one millisecond after 1970.
    return QDateTime::fromMSecsSinceEpoch(qint64((steps - StepsTo1970) / 10000));
#elif defined(Q_OS_LINUX)
    // Clock ticks after the boot, whose time /proc/stat gives as "btime".
    QFile stat(u"/proc/stat"_s);
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    qint64 boot = -1;
    for (const QByteArray& line : stat.readAll().split('\n')) {
        if (line.startsWith("btime ")) {
            // The last "btime" line wins; its value is seconds since 1970.
            boot = line.mid(6).trimmed().toLongLong();
        }
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    bool ok = false;
    // The ticks are the part after the slash of the token from processStartTime.
    const qint64 ticks = started.section(u'/', 1).toLongLong(&ok);
    if (boot < 0 || ticksPerSecond <= 0 || !ok) {
        return {};
    }
    // Multiplying the ticks by 1000 before dividing keeps the milliseconds: boot at 1000 s and 250
    // ticks at 100 per second give 1000000 + 2500 ms.
    return QDateTime::fromMSecsSinceEpoch(boot * 1000 + ticks * 1000 / ticksPerSecond);
#else
    return {};
#endif
}

void useParentConsole()
{
#ifdef Q_OS_WIN
    const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
    // Only when standard output has no handle is the parent's console attached; stdout is then
    // reopened onto it with UTF-8 output.
    if ((given == nullptr || given == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        SetConsoleOutputCP(CP_UTF8);
    }
#endif
}

} // namespace Environment

namespace Environment::Testing {

void setProgramFolder(const QString& folder)
{
    overrides().programFolder = folder;
}
void setVariable(const QString& name, const QString& value)
{
    overrides().variables.insert(name, value);
}
void setClock(std::function<QDateTime()> clock)
{
    overrides().clock = std::move(clock);
}
void reset()
{
    // Clears all three overrides at once, back to the real folder, environment and clock.
    overrides() = Overrides {};
}

} // namespace Environment::Testing
