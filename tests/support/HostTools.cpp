/*
 * Runs the host machine's command-line tools for tests and translates paths between this program
 * and those tools. Natively a QProcess starts the tool. When underWine finds Wine, runUnderWine
 * starts the Linux tool through /bin/sh, which leaves the output and the exit code in files that
 * are polled. Path conversion calls Wine's exported name functions, looked up at runtime.
 */
#include "HostTools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace HostTools {

namespace {

// Two minutes, in milliseconds, for either way of running a tool.
constexpr int Patience = 120000;

#ifdef Q_OS_WIN
// Wine's own exports of kernel32; Windows has neither. Through void(*)(), which any function pointer may become.
template<typename Function> Function wineExport(const char* name)
{
    // GetProcAddress gives null where the export is missing, and callers check for it before
    // calling.
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

QString dosName(const QString& unixPath)
{
    using DosName = wchar_t*(CDECL*)(const char*);
    const auto convert = wineExport<DosName>("wine_get_dos_file_name");
    wchar_t* name = convert ? convert(unixPath.toUtf8().constData()) : nullptr;
    if (!name) {
        return {};
    }
    const QString result = QDir::fromNativeSeparators(QString::fromWCharArray(name));
    // Wine allocates the name on the process heap; it is released after being copied.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool existsOnHost(const QString& unixPath)
{
    const QString name = dosName(unixPath);
    return !name.isEmpty() && QFileInfo(name).isFile();
}

// Through a shell that leaves the output and then the exit code in files, which the test program waits for.
int runUnderWine(const QString& name, const QStringList& arguments, const QString& folder, QByteArray* output)
{
    QString program;
    // The first of these folders that holds the tool wins.
    for (const QString& bin : {u"/usr/local/bin/"_s, u"/usr/bin/"_s, u"/bin/"_s}) {
        if (existsOnHost(bin + name)) {
            program = bin + name;
            break;
        }
    }
    if (program.isEmpty()) {
        qWarning("%s is not installed; scripts/setup.sh installs it", qPrintable(name));
        return -1;
    }
    QTemporaryDir scratch;
    const QString printed = scratch.filePath(u"output"_s);
    const QString status = scratch.filePath(u"status"_s);
    // $1 and $2 are the output and status files and $3 the working folder; after shift 3 the rest
    // is the program and its arguments. The code goes to status.part and is then renamed, so
    // status appears only with its whole content.
    const QString script = u"printed=$1 status=$2; cd \"$3\" || exit; shift 3; "
                           u"LC_ALL=C.UTF-8 \"$@\" > \"$printed\" 2>&1; echo $? > \"$status.part\"; "
                           u"mv \"$status.part\" \"$status\""_s;
    const QStringList shellArguments
        = QStringList {u"-c"_s,          script,
                       u"sh"_s,          toolPath(printed),
                       toolPath(status), toolPath(folder.isEmpty() ? QDir::currentPath() : folder),
                       program}
        + arguments;
    if (!QProcess::startDetached(u"Z:/bin/sh"_s, shellArguments)) {
        qWarning("%s could not be started", qPrintable(name));
        return -1;
    }
    const QDeadlineTimer deadline(Patience);
    // Polled every 20 ms until the status file exists or the two minutes are over.
    while (!QFileInfo::exists(status)) {
        if (deadline.hasExpired()) {
            qWarning("%s did not end", qPrintable(name));
            return -1;
        }
        QThread::msleep(20);
    }
    QFile statusFile(status), printedFile(printed);
    if (!statusFile.open(QIODevice::ReadOnly) || !printedFile.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray said = printedFile.readAll();
    if (output) {
        *output = said;
    }
    bool number = false;
    // A status that is not a number gives -1.
    const int code = statusFile.readAll().trimmed().toInt(&number);
    if (code != 0) {
        qWarning("%s", said.constData());
    }
    return number ? code : -1;
}
#endif

} // namespace

bool underWine()
{
#ifdef Q_OS_WIN
    // Only Wine's ntdll exports wine_get_version.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

QString toolPath(const QString& path)
{
#ifdef Q_OS_WIN
    if (underWine()) {
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto convert = wineExport<UnixName>("wine_get_unix_file_name");
        char* name = convert ? convert(reinterpret_cast<const wchar_t*>(path.utf16())) : nullptr;
        // Without Wine's converter or a Unix name, the path comes back unchanged.
        if (name) {
            const QString result = QString::fromUtf8(name);
            HeapFree(GetProcessHeap(), 0, name);
            return result;
        }
    }
#endif
    return path;
}

QString fromToolPath(const QString& path)
{
#ifdef Q_OS_WIN
    if (underWine()) {
        const QString name = dosName(path);
        // A path with no DOS name is kept as printed.
        return name.isEmpty() ? path : name;
    }
#endif
    return path;
}

int run(const QString& name, const QStringList& arguments, const QString& folder, QByteArray* output)
{
    QStringList translated;
    for (const QString& argument : arguments) {
        // Only absolute paths are translated; options and relative names pass unchanged.
        translated << (QDir::isAbsolutePath(argument) ? toolPath(argument) : argument);
    }
#ifdef Q_OS_WIN
    if (underWine()) {
        return runUnderWine(name, translated, folder, output);
    }
#endif
    // findExecutable searches PATH, so a missing tool fails here instead of at start.
    if (QStandardPaths::findExecutable(name).isEmpty()) {
        qWarning("%s is not installed; scripts/setup.sh installs it", qPrintable(name));
        return -1;
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    // Standard error is merged into the output, so the returned bytes and the warning carry both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(name, translated);
    // On timeout -1 is returned; the QProcess destructor then kills the tool.
    if (!process.waitForFinished(Patience)) {
        return -1;
    }
    const QByteArray printed = process.readAll();
    if (output) {
        *output = printed;
    }
    if (process.exitCode() != 0) {
        qWarning("%s", printed.constData());
    }
    // A crash gives -1 whatever exitCode holds.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace HostTools
