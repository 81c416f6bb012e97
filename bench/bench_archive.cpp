// Packs and unpacks a synthetic library of about 300 MB with the archive service and with Info-ZIP's zip and
// unzip, and saves after one graphic changed against zip updating its own archive after the same change: five
// interleaved pairs in one run on the same files, each ratio printed with its minimum, median and maximum, and
// the peak memory of this process. At the end the first save of a new version, on top of the previous version's
// archive, must unpack to the library.

#include "Measure.h"
#include "Spread.h"
#include "SyntheticLibrary.h"
#include "archive/ClassMainManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const char UsageText[]
    = "usage: bench_archive [--keep] [--scale N] [--pairs N] [folder]\n"
      "\n"
      "Writes a synthetic library of about 300 MB into <folder>/library (a new temporary folder when\n"
      "none is given; an existing library there is used as it is), packs it with the archive service\n"
      "and with 'zip -q -r -P', unpacks our archive with the archive service and with 'unzip -q -P',\n"
      "and prints the time ratios (below 1: we are faster) and the peak memory of each. Then it changes\n"
      "one graphic and the certificate and saves (ours updating our archive, 'zip -q -r -u -P' updating a\n"
      "copy of zip's), and saves once more as the first save of the next version, whose archive does\n"
      "not exist yet. The library is changed by these saves.\n"
      "--keep leaves the temporary folder in place. --scale 9 writes a library nine times larger (about\n"
      "2.8 GB: three times the graphics, each three times the size, the largest near 13 MB) into\n"
      "<folder>/library-x9. --pairs sets the number of interleaved pairs (5).\n";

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

// One ratio over the pairs, against its goal.
void printRatio(const char* what, const std::vector<double>& ratios, double goal)
{
    const Spread spread = spreadOf(ratios);
    std::printf("  %-42s %6.3f  %6.3f  %6.3f   <= %.2f %s\n", what, spread.min, spread.median, spread.max, goal,
                spread.median <= goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool keep = arguments.removeAll(u"--keep"_s) > 0;
    // A number after its option, removed from the arguments; `fallback` without the option, 0 when it is no number.
    const auto number = [&arguments](const QString& option, int fallback) {
        const qsizetype at = arguments.indexOf(option);
        if (at < 0) {
            return fallback;
        }
        const int value = arguments.value(at + 1).toInt();
        arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
        return value;
    };
    const int scale = number(u"--scale"_s, 1);
    const int pairs = number(u"--pairs"_s, 5);
    if (scale < 1 || pairs < 1 || arguments.size() > 1
        || (!arguments.isEmpty() && arguments.first().startsWith(u'-'))) {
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
    const QString library = work + (scale == 1 ? u"/library/"_s : u"/library-x%1/"_s.arg(scale))
        + QString::fromLatin1(SyntheticLibrary::Name);
    if (!SyntheticLibrary::ensure(library, scale)) {
        return 1;
    }
    const TreeSummary source = summarize(library);
    std::printf("library: %d files, %.1f MB in %s\n", source.files, double(source.bytes) / 1e6, qPrintable(library));

    // Fresh outputs each run, so that nobody measures the removal of the last run's.
    const QString ourArchive = work + u"/ours/"_s + QString::fromLatin1(SyntheticLibrary::Name) + u".ZIP"_s;
    const QString zipArchive = work + u"/zip/"_s + QString::fromLatin1(SyntheticLibrary::Name) + u".ZIP"_s;
    const auto fresh = [&work](const QString& folder) {
        QDir(work + folder).removeRecursively();
        QDir().mkpath(work + folder);
    };
    for (const QString& folder : {u"/ours"_s, u"/zip"_s, u"/ours-next"_s}) {
        fresh(folder);
    }

    KzMain* archives = KzMain::getInstance();
    const QString certificate = library + u"/Certificate.INI"_s;
    std::vector<double> pack;
    std::vector<double> unpack;
    std::vector<double> saveToUpdate;
    std::vector<double> saveToPack;
    double peak = 0;
    bool same = true;
    bool smaller = true;
    // Pairs interleaved, each side first in turn, so that a machine that grows busier weighs on both.
    for (int pair = 0; pair < pairs; ++pair) {
        const bool oursFirst = pair % 2 == 0;
        QFile::remove(ourArchive);
        QFile::remove(zipArchive);
        const auto zipPackRun = [&] {
            return runTool({u"zip"_s, u"-q"_s, u"-r"_s, u"-P"_s, u"kelbimun"_s, zipArchive, u"."_s}, library);
        };
        const auto ourPackRun = [&] { return runOurs([&] { return archives->CreateArchive(ourArchive, library); }); };
        const auto [ourPack, zipPack] = inTurn(oursFirst, ourPackRun, zipPackRun);

        fresh(u"/ours-unpacked"_s);
        fresh(u"/unzip-unpacked"_s);
        const auto ourUnpackRun
            = [&] { return runOurs([&] { return archives->ExtractArchive(ourArchive, work + u"/ours-unpacked"_s); }); };
        const auto unzipRun = [&] {
            return runTool(
                {u"unzip"_s, u"-q"_s, u"-P"_s, u"kelbimun"_s, ourArchive, u"-d"_s, work + u"/unzip-unpacked"_s}, work);
        };
        const auto [ourUnpack, unzipUnpack] = inTurn(oursFirst, ourUnpackRun, unzipRun);

        // A save after one graphic changed; each save writes the certificate too.
        if (!SyntheticLibrary::changeFile(library + u"/TractionUnits/BR 101/Grafik 000.eps"_s)
            || !appendLine(certificate, "history=bench_archive: one graphic changed")) {
            std::fprintf(stderr, "cannot change the library in %s\n", qPrintable(library));
            return 1;
        }
        const auto ourSaveRun
            = [&] { return runOurs([&] { return archives->CreateArchive(ourArchive, library, ourArchive); }); };
        const auto zipSaveRun = [&] {
            return runTool({u"zip"_s, u"-q"_s, u"-r"_s, u"-u"_s, u"-P"_s, u"kelbimun"_s, zipArchive, u"."_s}, library);
        };
        const auto [ourSave, zipSave] = inTurn(oursFirst, ourSaveRun, zipSaveRun);
        for (const Usage* usage : {&ourPack, &zipPack, &ourUnpack, &unzipUnpack, &ourSave, &zipSave}) {
            if (!usage->ok) {
                std::fprintf(stderr, "a run failed in pair %d; our failures are in the error log\n", pair + 1);
                return 1;
            }
        }
        pack.push_back(ourPack.seconds / zipPack.seconds);
        unpack.push_back(ourUnpack.seconds / unzipUnpack.seconds);
        saveToUpdate.push_back(ourSave.seconds / zipSave.seconds);
        saveToPack.push_back(ourSave.seconds / zipPack.seconds);
        peak = std::max({peak, ourPack.peakMegabytes, ourUnpack.peakMegabytes, ourSave.peakMegabytes});
        same = same
            && summarize(work + u"/ours-unpacked/"_s + QString::fromLatin1(SyntheticLibrary::Name))
                == summarize(work + u"/unzip-unpacked"_s);
        smaller = smaller && QFileInfo(ourArchive).size() <= QFileInfo(zipArchive).size();
        std::printf("pair %d: pack %.2f s (CPU %.1f s) / %.2f s, unpack %.2f s (CPU %.1f s) / %.2f s, save %.3f s / "
                    "zip -u %.3f s\n",
                    pair + 1, ourPack.seconds, ourPack.cpuSeconds, zipPack.seconds, ourUnpack.seconds,
                    ourUnpack.cpuSeconds, unzipUnpack.seconds, ourSave.seconds, zipSave.seconds);
        std::fflush(stdout);
    }

    // The version moved on: its archive does not exist yet, the previous version's is the newest of the folder.
    const QString ourNext = work + u"/ours/00000000000000000008.ZIP"_s;
    if (!appendLine(certificate, "version=00000000000000000008")
        || !archives->CreateArchive(ourNext, library, ourArchive)
        || !archives->ExtractArchive(ourNext, work + u"/ours-next"_s)) {
        std::fprintf(stderr, "the first save of a new version failed or its archive does not unpack\n");
        return 1;
    }
    const bool saved = summarize(work + u"/ours-next/00000000000000000008"_s) == summarize(library);

    std::printf("\nratios ours / theirs over %d interleaved pairs     min    median   max     goal\n", pairs);
    // The larger library has goals of its own: as fast per byte as the small one.
    printRatio("full pack / zip -r -P", pack, scale == 1 ? 0.25 : 0.18);
    printRatio("unpack / unzip -P", unpack, scale == 1 ? 0.25 : 0.20);
    printRatio("save, one graphic changed / zip -u -P", saveToUpdate, 1.5);
    printRatio("save, one graphic changed / zip -r -P", saveToPack, 0.01);
    std::printf("archive: ours %.1f MB, zip's %.1f MB: %s\n", double(QFileInfo(ourArchive).size()) / 1e6,
                double(QFileInfo(zipArchive).size()) / 1e6, smaller ? "never larger" : "LARGER in some pair");
    std::printf("peak memory of this process: %.1f MB (goal at most %d MB)\n", peak, scale == 1 ? 64 : 128);
    std::printf("unpacked trees %s\n", same ? "agree with unzip's (files and bytes)" : "DIFFER");
    std::printf("the new version's archive %s the library\n", saved ? "unpacks to" : "DIFFERS from");
    if (keep || !arguments.isEmpty()) {
        std::printf("left in %s\n", qPrintable(work));
    }
    return same && saved && smaller ? 0 : 1;
}
