// Checks every archive of a backup folder of 10 versions of the synthetic library with the archive service, against
// `unzip -tq` over the same archives one after the other, as an administrator would check them by hand: three
// interleaved pairs in one run, the ratio printed with its minimum, median and maximum.

#include "Measure.h"
#include "Spread.h"
#include "SyntheticLibrary.h"
#include "archive/ClassMainManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Printed to stderr with exit code 2 whenever the arguments cannot be read; nothing has been
// written by then.
const char UsageText[]
    = "usage: bench_check [--keep] [folder]\n"
      "\n"
      "Writes the synthetic library of about 300 MB into <folder>/library (a new temporary folder\n"
      "when none is given; an existing library there is used as it is), packs it once as version 1\n"
      "of <folder>/backup and copies that archive as versions 2 to 10. Then it checks all 10 archives\n"
      "with the archive service and with 'unzip -tq -P' on each, and prints the time ratio (below 1:\n"
      "we are faster). --keep leaves the temporary folder in place.\n";

// Only version 1 is packed; versions 2 to Versions are byte copies of it, so every archive costs
// the same to check.
constexpr int Versions = 10;
// Each pair adds one ratio; with three pairs the median is the middle one of the three.
constexpr int Pairs = 3;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    // removeAll counts every occurrence, so --keep may appear anywhere and any number of times and
    // leaves only the folder argument behind.
    const bool keep = arguments.removeAll(u"--keep"_s) > 0;
    // A second folder or any other word starting with '-' is refused.
    if (arguments.size() > 1 || (!arguments.isEmpty() && arguments.first().startsWith(u'-'))) {
        std::fputs(UsageText, stderr);
        return 2;
    }
    // Tested before the library is written, so a missing tool fails at once instead of after
    // packing about 300 MB.
    if (QStandardPaths::findExecutable(u"unzip"_s).isEmpty()) {
        std::fputs("unzip is not installed (scripts/setup.sh installs it)\n", stderr);
        return 2;
    }
    // Created even when a folder is given; it is then unused and removed on exit unless --keep is
    // set.
    QTemporaryDir temporary(QDir::tempPath() + u"/bench_check-XXXXXX"_s);
    temporary.setAutoRemove(!keep);
    const QString work = QDir(arguments.isEmpty() ? temporary.path() : arguments.first()).absolutePath();
    const QString library = work + u"/library/"_s + QString::fromLatin1(SyntheticLibrary::Name);
    if (!SyntheticLibrary::ensure(library)) {
        return 1;
    }
    const QString backup = work + u"/backup/"_s;
    // QFile::copy does not overwrite an existing file, so archives left by an earlier run in the
    // same folder would make the copies below fail.
    QDir(backup).removeRecursively();
    QDir().mkpath(backup);
    KzMain* archives = KzMain::getInstance();
    QStringList versions;
    for (int version = 1; version <= Versions; ++version) {
        // Zero-padded to 20 digits, e.g. version 3 becomes 00000000000000000003.ZIP.
        versions << backup + u"%1.ZIP"_s.arg(version, 20, 10, QChar(u'0'));
    }
    if (!archives->CreateArchive(versions.first(), library)) {
        std::fputs("the library could not be packed; the reason is in the error log\n", stderr);
        return 1;
    }
    for (const QString& version : versions.mid(1)) {
        if (!QFile::copy(versions.first(), version)) {
            std::fprintf(stderr, "cannot copy the archive to %s\n", qPrintable(version));
            return 1;
        }
    }
    // All archives are copies of version 1, so this one size is the size of each.
    const qint64 size = QFileInfo(versions.first()).size();
    std::printf("backup folder: %d archives of %.1f MB in %s\n", Versions, double(size) / 1e6, qPrintable(backup));

    std::vector<double> ratios;
    double peak = 0;
    // Stays false for the rest of the run once any finding in any pair is not sound.
    bool sound = true;
    for (int pair = 0; pair < Pairs; ++pair) {
        const auto ours = [&] {
            return runOurs([&] {
                const QList<ArchiveFinding> findings = archives->CheckArchives(versions);
                for (const ArchiveFinding& finding : findings) {
                    sound = sound && finding.sound();
                }
                // A check that returns fewer findings than archives counts as a failed run, even
                // if every finding it gave was sound.
                return findings.size() == versions.size();
            });
        };
        const auto theirs = [&] {
            Usage all;
            // Starts true so that the AND below turns false when any single unzip run fails.
            all.ok = true;
            for (const QString& version : versions) {
                // One process per archive in turn; wall and CPU seconds are summed over all ten.
                const Usage one = runTool({u"unzip"_s, u"-tq"_s, u"-P"_s, u"kelbimun"_s, version}, work);
                all.seconds += one.seconds;
                all.cpuSeconds += one.cpuSeconds;
                all.ok = all.ok && one.ok;
            }
            return all;
        };
        // The flag is true for pairs 1 and 3 and false for pair 2, so it alternates from pair to
        // pair.
        const auto [our, their] = inTurn(pair % 2 == 0, ours, theirs);
        if (!our.ok || !their.ok) {
            std::fprintf(stderr, "a run failed in pair %d; our failures are in the error log\n", pair + 1);
            return 1;
        }
        // Below 1 means the archive service was faster, e.g. 3 s against 10 s gives 0.3.
        ratios.push_back(our.seconds / their.seconds);
        peak = std::max(peak, our.peakMegabytes);
        std::printf("pair %d: check %.2f s (CPU %.2f s) / unzip -tq %.2f s\n", pair + 1, our.seconds, our.cpuSeconds,
                    their.seconds);
        std::fflush(stdout);
    }
    const Spread spread = spreadOf(ratios);
    std::printf("\nratio ours / theirs over %d interleaved pairs   min    median   max     goal\n", Pairs);
    std::printf("  check all archives / unzip -tq -P       %6.3f  %6.3f  %6.3f   <= 0.50 %s\n", spread.min,
                spread.median, spread.max, spread.median <= 0.5 ? "met" : "MISSED");
    std::printf("every archive found sound: %s\n", sound ? "yes" : "NO");
    std::printf("peak memory of this process: %.1f MB\n", peak);
    // The path is worth printing only when the folder survives: with --keep or a folder given on
    // the command line.
    if (keep || !arguments.isEmpty()) {
        std::printf("left in %s\n", qPrintable(work));
    }
    // The exit code follows only the soundness of the archives, not whether the goal was met.
    return sound ? 0 : 1;
}
