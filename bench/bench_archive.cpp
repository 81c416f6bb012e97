// Packs and unpacks a synthetic library of about 300 MB with the archive service and with Info-ZIP's zip and
// unzip, in one run on the same files, and prints the time ratios and the peak memory of each. Then it saves
// twice as users do: after one graphic changed, and the first save of a new version on top of the previous
// version's archive; each against zip packing the library and zip updating its own archive after the same change.

#include "ClassMainManager.h"
#include "SyntheticLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const char UsageText[]
    = "usage: bench_archive [--keep] [folder]\n"
      "\n"
      "Writes a synthetic library of about 300 MB into <folder>/library (a new temporary folder when\n"
      "none is given; an existing library there is used as it is), packs it with the archive service\n"
      "and with 'zip -q -r -P', unpacks our archive with the archive service and with 'unzip -q -P',\n"
      "and prints the time ratios (below 1: we are faster) and the peak memory of each. Then it changes\n"
      "one graphic and the certificate and saves (ours updating our archive, 'zip -q -r -u -P' updating a\n"
      "copy of zip's), and saves once more as the first save of the next version, whose archive does\n"
      "not exist yet. The library is changed by these saves.\n"
      "--keep leaves the temporary folder in place.\n";

const char LibraryName[] = "00000000000000000007";

// --- measuring ---------------------------------------------------------------------------------------------

struct Usage
{
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    bool ok = false;
};

double cpuOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A tool as a child process; its own rusage comes from wait4.
Usage runTool(const QStringList& command, const QString& folder)
{
    std::vector<QByteArray> arguments;
    for (const QString& argument : command) {
        arguments.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(folder);

    Usage usage;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory.constData()) == 0) {
            execvp(argv[0], argv.data());
        }
        _exit(127);
    }
    int status = 0;
    rusage own {};
    if (child < 0 || wait4(child, &status, 0, &own) != child) {
        return usage;
    }
    usage.seconds = double(timer.nsecsElapsed()) / 1e9;
    usage.cpuSeconds = cpuOf(own);
    usage.peakMegabytes = double(own.ru_maxrss) / 1024.0;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

// Ours in this process: CPU time as the difference, peak memory as this process's peak so far.
template<typename Work> Usage runOurs(Work work)
{
    Usage usage;
    rusage before {};
    rusage after {};
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    usage.ok = work();
    usage.seconds = double(timer.nsecsElapsed()) / 1e9;
    getrusage(RUSAGE_SELF, &after);
    usage.cpuSeconds = cpuOf(after) - cpuOf(before);
    usage.peakMegabytes = double(after.ru_maxrss) / 1024.0;
    return usage;
}

struct TreeSummary
{
    int files = 0;
    qint64 bytes = 0;
    bool operator==(const TreeSummary&) const = default;
};

TreeSummary summarize(const QString& folder)
{
    TreeSummary summary;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++summary.files;
        summary.bytes += it.fileInfo().size();
    }
    return summary;
}

bool appendLine(const QString& path, const QByteArray& line)
{
    // zip -u compares with its entries' 2-second times: a change within the slot of the last one would be missed.
    while (QDateTime::currentSecsSinceEpoch() / 2 == QFileInfo(path).lastModified().toSecsSinceEpoch() / 2) {
        QThread::msleep(100);
    }
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(line + "\r\n") == line.size() + 2;
}

void printSaveRow(const char* what, const Usage& ours, const Usage& zipPack, const Usage& zipUpdate)
{
    std::printf(
        "%s\n  ours %7.2f s (cpu %6.2f s)   zip -q -r -P %7.2f s   ratio %.3f   zip -q -r -u -P %7.2f s   ratio %.3f\n",
        what, ours.seconds, ours.cpuSeconds, zipPack.seconds, ours.seconds / zipPack.seconds, zipUpdate.seconds,
        ours.seconds / zipUpdate.seconds);
}

void printRow(const char* what, const Usage& ours, const char* tool, const Usage& theirs)
{
    std::printf("%-7s ours %7.2f s (cpu %6.2f s)   %-16s %7.2f s (cpu %6.2f s)   ratio %.2f\n", what, ours.seconds,
                ours.cpuSeconds, tool, theirs.seconds, theirs.cpuSeconds, ours.seconds / theirs.seconds);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool keep = arguments.removeAll(u"--keep"_s) > 0;
    if (arguments.size() > 1 || (!arguments.isEmpty() && arguments.first().startsWith(u'-'))) {
        std::fputs(UsageText, stderr);
        return 2;
    }
    for (const char* tool : {"zip", "unzip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed (scripts/setup.sh installs it)\n", tool);
            return 2;
        }
    }

    QTemporaryDir temporary(QDir::tempPath() + u"/bench_archive-XXXXXX"_s);
    temporary.setAutoRemove(!keep);
    const QString work = QDir(arguments.isEmpty() ? temporary.path() : arguments.first()).absolutePath();
    const QString library = work + u"/library/"_s + QString::fromLatin1(LibraryName);
    if (!QFileInfo::exists(library + u"/Certificate.INI"_s)) {
        std::printf("writing the library to %s ...\n", qPrintable(library));
        std::fflush(stdout);
        if (!SyntheticLibrary::generate(library)) {
            std::fprintf(stderr, "cannot write the library to %s\n", qPrintable(library));
            return 1;
        }
    }
    const TreeSummary source = summarize(library);
    std::printf("library: %d files, %.1f MB in %s\n", source.files, double(source.bytes) / 1e6, qPrintable(library));

    // Fresh outputs each run, so that nobody measures the removal of the last run's.
    const QString ourArchive = work + u"/ours/"_s + QString::fromLatin1(LibraryName) + u".ZIP"_s;
    const QString zipArchive = work + u"/zip/"_s + QString::fromLatin1(LibraryName) + u".ZIP"_s;
    for (const QString& folder : {u"/ours"_s, u"/zip"_s, u"/ours-unpacked"_s, u"/unzip-unpacked"_s, u"/ours-next"_s}) {
        QDir(work + folder).removeRecursively();
        QDir().mkpath(work + folder);
    }

    KzMain* archives = KzMain::getInstance();
    const Usage zipPack = runTool({u"zip"_s, u"-q"_s, u"-r"_s, u"-P"_s, u"kelbimun"_s, zipArchive, u"."_s}, library);
    const Usage ourPack = runOurs([&] { return archives->CreateArchive(ourArchive, library); });
    const Usage unzipUnpack = runTool(
        {u"unzip"_s, u"-q"_s, u"-P"_s, u"kelbimun"_s, ourArchive, u"-d"_s, work + u"/unzip-unpacked"_s}, work);
    const Usage ourUnpack = runOurs([&] { return archives->ExtractArchive(ourArchive, work + u"/ours-unpacked"_s); });
    if (!zipPack.ok || !ourPack.ok || !unzipUnpack.ok || !ourUnpack.ok) {
        std::fprintf(stderr, "a run failed (zip %d, ours %d, unzip %d, ours %d); our failures are in the error log\n",
                     zipPack.ok, ourPack.ok, unzipUnpack.ok, ourUnpack.ok);
        return 1;
    }
    const bool same = summarize(work + u"/ours-unpacked/"_s + QString::fromLatin1(LibraryName))
        == summarize(work + u"/unzip-unpacked"_s);

    // A save after one graphic changed; each save writes the certificate too.
    const QString zipUpdated = work + u"/zip-update/"_s + QString::fromLatin1(LibraryName) + u".ZIP"_s;
    QDir(work + u"/zip-update"_s).removeRecursively();
    QDir().mkpath(work + u"/zip-update"_s);
    const QString certificate = library + u"/Certificate.INI"_s;
    if (!QFile::copy(zipArchive, zipUpdated)
        || !SyntheticLibrary::changeFile(library + u"/TractionUnits/BR 101/Grafik 000.eps"_s)
        || !appendLine(certificate, "history=bench_archive: one graphic changed")) {
        std::fprintf(stderr, "cannot change the library in %s\n", qPrintable(library));
        return 1;
    }
    const Usage ourSave = runOurs([&] { return archives->CreateArchive(ourArchive, library, ourArchive); });
    const Usage zipSave
        = runTool({u"zip"_s, u"-q"_s, u"-r"_s, u"-u"_s, u"-P"_s, u"kelbimun"_s, zipUpdated, u"."_s}, library);

    // The version moved on: its archive does not exist yet, the previous version's is the newest of the folder.
    const QString nextName = u"00000000000000000008.ZIP"_s;
    const QString ourNext = work + u"/ours/"_s + nextName;
    const QString zipNext = work + u"/zip-update/"_s + nextName;
    if (!QFile::copy(zipUpdated, zipNext) || !appendLine(certificate, "version=00000000000000000008")) {
        std::fprintf(stderr, "cannot change the library in %s\n", qPrintable(library));
        return 1;
    }
    const Usage ourFirstSave = runOurs([&] { return archives->CreateArchive(ourNext, library, ourArchive); });
    const Usage zipFirstSave
        = runTool({u"zip"_s, u"-q"_s, u"-r"_s, u"-u"_s, u"-P"_s, u"kelbimun"_s, zipNext, u"."_s}, library);
    if (!ourSave.ok || !zipSave.ok || !ourFirstSave.ok || !zipFirstSave.ok
        || !archives->ExtractArchive(ourNext, work + u"/ours-next"_s)) {
        std::fprintf(stderr, "a save failed (ours %d, zip %d, ours %d, zip %d) or its archive does not unpack\n",
                     ourSave.ok, zipSave.ok, ourFirstSave.ok, zipFirstSave.ok);
        return 1;
    }
    const bool saved = summarize(work + u"/ours-next/00000000000000000008"_s) == summarize(library);

    std::printf("archive: ours %.1f MB, zip's %.1f MB; both unpack our archive\n",
                double(QFileInfo(ourArchive).size()) / 1e6, double(QFileInfo(zipArchive).size()) / 1e6);
    printRow("pack", ourPack, "zip -q -r -P", zipPack);
    printRow("unpack", ourUnpack, "unzip -q -P", unzipUnpack);
    std::printf("peak memory: ours %.1f MB after packing, %.1f MB after unpacking (this process, ru_maxrss);\n"
                "             zip %.1f MB, unzip %.1f MB (each child, ru_maxrss)\n",
                ourPack.peakMegabytes, ourUnpack.peakMegabytes, zipPack.peakMegabytes, unzipUnpack.peakMegabytes);
    std::printf("unpacked trees %s\n", same ? "agree (files and bytes)" : "DIFFER");
    printSaveRow("save after one graphic changed (update of the version's archive):", ourSave, zipPack, zipSave);
    printSaveRow("first save of a new version (on top of the previous version's archive):", ourFirstSave, zipPack,
                 zipFirstSave);
    std::printf("target: a save after one changed graphic in at most 1/20 of zip -r -P's time: %s (%.3f)\n",
                ourSave.seconds <= zipPack.seconds / 20 ? "met" : "MISSED", ourSave.seconds / zipPack.seconds);
    std::printf("the new version's archive %s the library\n", saved ? "unpacks to" : "DIFFERS from");
    if (keep || !arguments.isEmpty()) {
        std::printf("left in %s\n", qPrintable(work));
    }
    return same && saved ? 0 : 1;
}
