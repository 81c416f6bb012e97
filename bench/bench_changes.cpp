// The change list since the newest published version on the synthetic library of about 300 MB with 5 changed
// graphics, against what a user would do without it: list the published archive with 'unzip -l' and compare every
// file of the library with the published one using 'cmp'. Both run on the same files in one run, in interleaved
// pairs; the ratios are printed as min / median / max.

#include "Spread.h"
#include "SyntheticLibrary.h"
#include "archive/ClassMainManager.h"
#include "core/LibraryChanges.h"
#include "core/PublishedVersion.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const char UsageText[]
    = "usage: bench_changes [--keep] [--pairs N] [folder]\n"
      "\n"
      "Writes the synthetic library of about 300 MB into <folder>/library (a new temporary folder when none\n"
      "is given; an existing library there is used as it is), publishes it as version 7 into <folder>/backup,\n"
      "unpacks that archive into <folder>/published for cmp, and makes the library version 8. Then, N times\n"
      "(7 unless given), it changes 5 graphics and times the change list against 'unzip -l' of the published\n"
      "archive plus 'cmp' of every library file with its published copy, in alternating order, and prints\n"
      "the ratios (below 1: we are faster) as min / median / max. Last, the same once without the stat cache\n"
      "that a save leaves beside the library, as after a start without any save.\n"
      "--keep leaves the temporary folder in place.\n";

// The library is archived as Published, and its certificate then says Current, so the change list
// compares working version 8 against archive 7.
const QString Published = u"00000000000000000007"_s;
const QString Current = u"00000000000000000008"_s;
constexpr int ChangedGraphics = 5;

// Rewrites the whole certificate with the given version and state; main calls it with state 1
// before archiving and state 0 after.
bool writeCertificate(const QString& library, const QString& version, int state)
{
    QFile file(library + u"/Certificate.INI"_s);
    const QByteArray text = u"[IDENT]\r\nversion=%1\r\nstate=%2\r\ncreated=05.03.2015 09:12:44\r\n"
                            "modified=05.03.2015 09:12:44\r\n"_s.arg(version)
                                .arg(state)
                                .toLatin1();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The EPS files of the first graphics of different categories.
QStringList graphicsToChange(const QString& library)
{
    QStringList files;
    QDirIterator it(library, {u"*.eps"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    // Sorting makes the choice the same on every run, since the iterator's order is not fixed.
    std::sort(files.begin(), files.end());
    QStringList chosen;
    // Takes every 7th file of the sorted list; with 150 graphics that is indexes 0, 7, 14, 21 and
    // 28. A library with fewer than 29 EPS files yields fewer than 5, which main rejects.
    for (qsizetype i = 0; i < files.size() && chosen.size() < ChangedGraphics; i += 7) {
        chosen << files[i];
    }
    return chosen;
}

bool changeAll(const QStringList& files)
{
    // Stops at the first failure, leaving any earlier files already changed.
    return std::all_of(files.begin(), files.end(), SyntheticLibrary::changeFile);
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Ours: the whole change list, as the window gets it. Negative when the list is not the 5 changed graphics.
double ours(const QString& library, const QString& backup)
{
    QElapsedTimer timer;
    timer.start();
    try {
        const LibraryChanges changes = PublishedVersion::changesOf(library, backup);
        // Timing stops as soon as the list returns, so the checks below are not counted.
        const double elapsed = seconds(timer);
        // The list counts as right only when it names version 7 and exactly the 5 graphics, each
        // marked as changed, with no categories, display-case types or other files.
        const bool right = changes.publishedVersion == Published && changes.graphics.size() == ChangedGraphics
            && std::all_of(changes.graphics.begin(), changes.graphics.end(),
                           [](const LibraryChanges::Graphic& g) { return g.kind == LibraryChanges::Kind::Changed; })
            && changes.categories.isEmpty() && changes.vitrineTypes.isEmpty() && changes.files.isEmpty();
        return right ? elapsed : -1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the change list failed: %s\n", e.what());
        return -1;
    }
}

bool run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Output goes to the null device, so the time covers only the tool's own work and not the
    // reading of a pipe.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // cmp answers 1 for files that differ, which is what it is here for.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() <= 1;
}

// Theirs: the archive's list, then every file of the library against its published copy.
double theirs(const QString& library, const QString& archive, const QString& unpacked)
{
    QElapsedTimer timer;
    timer.start();
    // find runs cmp once per library file from inside the library, so {} is a ./ path appended to
    // the unpacked folder, e.g. ./Global/KOBGlobal.ini is compared with
    // <unpacked>/./Global/KOBGlobal.ini.
    const bool ok = run(u"unzip"_s, {u"-l"_s, archive}, library)
        && run(u"find"_s,
               {u"."_s, u"-type"_s, u"f"_s, u"-exec"_s, u"cmp"_s, u"-s"_s, u"{}"_s, unpacked + u"/{}"_s, u";"_s},
               library);
    // -1 marks a failed tool, and main treats any negative time as a failed pair.
    return ok ? seconds(timer) : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool keep = arguments.removeAll(u"--keep"_s) > 0;
    int pairs = 7;
    if (const qsizetype at = arguments.indexOf(u"--pairs"_s); at >= 0) {
        // A missing or non-numeric value gives 0, which the check below rejects.
        pairs = arguments.value(at + 1).toInt();
        arguments.remove(at, 2);
    }
    // At least 5 pairs are required, with at most one folder argument, which must not start with
    // '-'.
    if (pairs < 5 || arguments.size() > 1 || (!arguments.isEmpty() && arguments.first().startsWith(u'-'))) {
        std::fputs(UsageText, stderr);
        return 2;
    }
    for (const char* tool : {"unzip", "find", "cmp"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 2;
        }
    }

    QTemporaryDir temporary(QDir::tempPath() + u"/bench_changes-XXXXXX"_s);
    temporary.setAutoRemove(!keep);
    // A folder given on the command line is used and left in place; otherwise the temporary folder
    // is used, and it is removed at exit unless --keep is set.
    const QString work = QDir(arguments.isEmpty() ? temporary.path() : arguments.first()).absolutePath();
    const QString library = work + u"/library/"_s + Current;
    if (!SyntheticLibrary::ensure(library)) {
        return 1;
    }

    // The library as it is now is the published version; its save leaves the stat cache beside it.
    const QString backup = work + u"/backup"_s;
    const QString archive = backup + u'/' + Published + u".ZIP"_s;
    const QString unpacked = work + u"/published/"_s + Published;
    // Removes the last run's backup and unpacked copy, so the archive is created from scratch
    // rather than updated.
    QDir(backup).removeRecursively();
    QDir(work + u"/published"_s).removeRecursively();
    QDir().mkpath(backup);
    KzMain* archives = KzMain::getInstance();
    std::printf("publishing it as version 7 and unpacking that for cmp ...\n");
    std::fflush(stdout);
    // Order matters: the certificate says version 7 while the archive is written and unpacked, and
    // only then version 8, so the library becomes a new version on top of the published archive.
    if (!writeCertificate(library, Published, 1) || !archives->CreateArchive(archive, library)
        || !archives->ExtractArchive(archive, work + u"/published"_s) || !writeCertificate(library, Current, 0)) {
        std::fprintf(stderr, "cannot publish the library; our failures are in the error log\n");
        return 1;
    }
    const QStringList changed = graphicsToChange(library);
    if (changed.size() != ChangedGraphics) {
        std::fprintf(stderr, "the library has too few graphics\n");
        return 1;
    }
    qint64 bytes = 0;
    int files = 0;
    // Counts files and bytes only for the printout.
    for (QDirIterator it(library, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        bytes += QFileInfo(it.next()).size();
        ++files;
    }
    std::printf("library: %d files, %.1f MB; %d graphics changed before each pair\n", files, double(bytes) / 1e6,
                ChangedGraphics);

    // Each pair sees the 5 graphics freshly changed, so ours reads them again; they are changed back afterwards.
    std::vector<double> ourTimes;
    std::vector<double> theirTimes;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        // This XOR makes the 5 graphics differ from the published copies; the second changeAll
        // below restores them, so each pair starts from the published state.
        if (!changeAll(changed)) {
            std::fprintf(stderr, "cannot change the graphics\n");
            return 1;
        }
        double our = 0;
        double their = 0;
        // Even pairs run ours first and odd pairs theirs first, so warming caches and changing
        // load fall on both sides.
        if (pair % 2 == 0) {
            our = ours(library, backup);
            their = theirs(library, archive, unpacked);
        } else {
            their = theirs(library, archive, unpacked);
            our = ours(library, backup);
        }
        // Besides checking both times, this changeAll restores the graphics; if it fails, the run
        // ends.
        if (our < 0 || their < 0 || !changeAll(changed)) {
            std::fprintf(stderr,
                         "pair %d failed (ours %.3f, theirs %.3f): a tool failed or the change list is not "
                         "the %d changed graphics\n",
                         pair + 1, our, their, ChangedGraphics);
            return 1;
        }
        std::printf("pair %d: ours %7.3f s   unzip -l + cmp %7.3f s   ratio %.4f\n", pair + 1, our, their, our / their);
        ourTimes.push_back(our);
        theirTimes.push_back(their);
        ratios.push_back(our / their);
    }

    // After a start without a save there is no stat cache: every file is read once, and the cache written.
    if (!changeAll(changed) || !QFile::remove(library + u".crccache"_s)) {
        std::fprintf(stderr, "cannot change the graphics or remove the stat cache\n");
        return 1;
    }
    // Measured once, ours first; this time has no target and is checked only for failure at the
    // end.
    const double cold = ours(library, backup);
    const double coldTheirs = theirs(library, archive, unpacked);
    // Restores the graphics; its result is not checked.
    changeAll(changed);

    // spreadOf needs at least one value, which the requirement of at least 5 pairs guarantees.
    const Spread ratio = spreadOf(ratios);
    const Spread our = spreadOf(ourTimes);
    const Spread their = spreadOf(theirTimes);
    std::printf("ours            min %7.3f  median %7.3f  max %7.3f s\n", our.min, our.median, our.max);
    std::printf("unzip -l + cmp  min %7.3f  median %7.3f  max %7.3f s\n", their.min, their.median, their.max);
    std::printf("ratio           min %7.4f  median %7.4f  max %7.4f   (%d interleaved pairs)\n", ratio.min,
                ratio.median, ratio.max, pairs);
    // The target is met outright when even the slowest pair is within 1/10, e.g. max 0.08; a
    // median of 0.09 with a max of 0.12 is met in the median only.
    std::printf("target: the change list in at most 1/10 of unzip -l plus cmp: %s (median %.4f, max %.4f)\n",
                ratio.max <= 0.1          ? "met"
                    : ratio.median <= 0.1 ? "met in the median"
                                          : "MISSED",
                ratio.median, ratio.max);
    std::printf("without the stat cache: ours %.3f s, unzip -l + cmp %.3f s, ratio %.3f (no target)\n", cold,
                coldTheirs, cold / coldTheirs);
    if (keep || !arguments.isEmpty()) {
        std::printf("left in %s\n", qPrintable(work));
    }
    // Only the cold runs decide the exit code here, since any failed pair already returned 1.
    return cold >= 0 && coldTheirs >= 0 ? 0 : 1;
}
