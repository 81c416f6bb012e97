// Starts the library of a synthetic library of about 300 MB as the program does at its start, in one run:
// with the working folder left unchanged by the run before (nothing is unpacked), against unpacking the version's
// archive, and against a start that unpacks and reads the fresh folder once for its stat cache. The rounds are
// interleaved, so that the disk cache and the machine's load treat all alike, and the ratios are printed with
// their minimum, median and maximum.

#include "Spread.h"
#include "SyntheticLibrary.h"
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "platform/EnvironmentTesting.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Printed to stderr with exit code 2 for unreadable arguments, a missing --rounds value or one
// below 1.
const char UsageText[]
    = "usage: bench_startup [--keep] [--rounds N] [folder]\n"
      "\n"
      "Writes a synthetic library of about 300 MB into <folder>/library (a new temporary folder when none\n"
      "is given; an existing library there is used as it is), saves it as version 7 into <folder>/backup\n"
      "and opens it N times (5 when not given) each way, interleaved: a start with the working folder as\n"
      "the run before left it, a start that unpacks (the working folder removed first) and the unpacking\n"
      "of the archive alone. Prints the ratios of the unchanged start to the other two (below 1: faster).\n"
      "--keep leaves the temporary folder in place.\n";

// Serves as the folder name, the archive's base name, the certificate's version and the name a
// start must report.
const QString Version = QString::fromLatin1(SyntheticLibrary::Name);

// work() is evaluated before ok, so the work always runs and is timed even after an earlier
// failure; ok, once false, stays false.
double secondsOf(const std::function<bool()>& work, bool& ok)
{
    QElapsedTimer timer;
    timer.start();
    ok = work() && ok;
    return double(timer.nsecsElapsed()) / 1e9;
}

// The library as one start of the program opens it, and ends the run.
bool startOnce()
{
    // Each call rebuilds the KzSysEdit instance, as a fresh program start would, and closes the
    // library again. It counts as opened only when the reported library name equals Version.
    resetSysEditForTests();
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const bool opened = sysEdit && sysEdit->GetNameOfLibrary() == Version;
    if (sysEdit) {
        sysEdit->closeLibrary();
    }
    return opened;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool keep = arguments.removeAll(u"--keep"_s) > 0;
    int rounds = 5;
    if (const qsizetype at = arguments.indexOf(u"--rounds"_s); at >= 0) {
        // A missing or non-numeric value yields 0, which the check below turns into the usage
        // text.
        rounds = at + 1 < arguments.size() ? arguments[at + 1].toInt() : 0;
        // Removes the option and its value, or only the option when it is the last argument.
        arguments.remove(at, std::min<qsizetype>(2, arguments.size() - at));
    }
    if (rounds < 1 || arguments.size() > 1 || (!arguments.isEmpty() && arguments.first().startsWith(u'-'))) {
        std::fputs(UsageText, stderr);
        return 2;
    }

    QTemporaryDir temporary(QDir::tempPath() + u"/bench_startup-XXXXXX"_s);
    temporary.setAutoRemove(!keep);
    const QString work = QDir(arguments.isEmpty() ? temporary.path() : arguments.first()).absolutePath();
    const QString source = work + u"/library/"_s + Version;
    if (!SyntheticLibrary::ensure(source)) {
        return 1;
    }
    // A certificate of the version in progress, as the start reads it.
    QFile::remove(source + u"/Certificate.INI"_s);
    {
        // The block ends the IniFile object before anything reads or packs the library.
        IniFile certificate(source + u"/Certificate.INI"_s);
        certificate.writeString(u"IDENT"_s, u"version"_s, Version);
        certificate.writeInteger(u"IDENT"_s, u"state"_s, 0);
        certificate.writeString(u"IDENT"_s, u"created"_s, u"05.03.2015 09:12:44"_s);
        certificate.writeString(u"IDENT"_s, u"modified"_s, u"05.03.2015 09:12:44"_s);
        certificate.writeString(u"HISTORY"_s, u"0"_s, u"05.03.2015 09:12:44"_s);
    }

    const QString program = work + u"/program/"_s;
    const QString backup = work + u"/backup/"_s;
    const QString working = work + u"/working/"_s;
    const QString unpacked = work + u"/unpacked/"_s;
    // All four folders are emptied, so nothing left in a reused folder takes part in the run.
    for (const QString& folder : {program, backup, working, unpacked}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    Environment::Testing::setProgramFolder(program);
    IniFile settings(program + u"KOBManager.INI"_s);
    settings.writeString(u"PATHS"_s, u"BackupPath"_s, backup);
    settings.writeString(u"PATHS"_s, u"WorkingPath"_s, working);
    KzMain* archives = KzMain::getInstance();
    // The archive takes the library's own name inside the backup folder set in the settings.
    const QString archive = backup + Version + u".ZIP"_s;
    if (!archives->CreateArchive(archive, source)) {
        std::fprintf(stderr, "cannot pack the library into %s (see the error log in %s)\n", qPrintable(archive),
                     qPrintable(program));
        return 1;
    }
    std::printf("library: %.1f MB archive of %s\n", double(QFileInfo(archive).size()) / 1e6, qPrintable(source));

    // Hidden, so never compared or packed: it survives only where nothing was unpacked.
    const QString library = working + Version;
    // Written after the start that unpacks and looked for after the start that follows it;
    // nothingUnpacked turns false if any round loses it.
    const QString marker = library + u"/.bench-marker"_s;
    std::vector<double> toUnpacking;
    std::vector<double> toUnpackingStart;
    bool ok = true;
    bool nothingUnpacked = true;
    for (int round = 0; round < rounds; ++round) {
        // The folder and its .crccache file are both removed, so the first start of each round
        // finds neither.
        QDir(library).removeRecursively();
        QFile::remove(working + Version + u".crccache"_s);
        // The unpacking start goes first and leaves the folder in place for the unchanged start
        // right after it.
        const double unpackingStart = secondsOf(startOnce, ok);
        // The temporary QFile creates an empty file and closes it at the end of the statement.
        QFile(marker).open(QIODevice::WriteOnly);
        const double unchangedStart = secondsOf(startOnce, ok);
        nothingUnpacked = nothingUnpacked && QFileInfo::exists(marker);
        // Cleared each round so that the extraction always writes into an empty folder.
        QDir(unpacked).removeRecursively();
        const double unpacking = secondsOf([&] { return archives->ExtractArchive(archive, unpacked); }, ok);
        std::printf("round %d: unchanged start %.3f s, start that unpacks %.3f s, unpacking alone %.3f s\n", round + 1,
                    unchangedStart, unpackingStart, unpacking);
        std::fflush(stdout);
        // E.g. an unchanged start of 0.2 s against 4 s of unpacking gives 0.05, within the 0.1
        // target.
        toUnpacking.push_back(unchangedStart / unpacking);
        toUnpackingStart.push_back(unchangedStart / unpackingStart);
    }
    // Checked only after all rounds, so every round's times are printed even when one of them
    // failed.
    if (!ok || !nothingUnpacked) {
        std::fprintf(stderr, "a start failed or unpacked an unchanged folder (see the error log in %s)\n",
                     qPrintable(program));
        return 1;
    }
    const Spread unpackingSpread = spreadOf(toUnpacking);
    const Spread startSpread = spreadOf(toUnpackingStart);
    std::printf("unchanged start / unpacking the archive:  min %.4f  median %.4f  max %.4f  (%d pairs)\n",
                unpackingSpread.min, unpackingSpread.median, unpackingSpread.max, rounds);
    std::printf("unchanged start / start that unpacks:     min %.4f  median %.4f  max %.4f\n", startSpread.min,
                startSpread.median, startSpread.max);
    // The target is held against the worst round, not the median, and the exit code follows it.
    std::printf("target: an unchanged start in at most 1/10 of the unpacking's time: %s (worst %.4f)\n",
                unpackingSpread.max <= 0.1 ? "met" : "MISSED", unpackingSpread.max);
    if (keep || !arguments.isEmpty()) {
        std::printf("left in %s\n", qPrintable(work));
    }
    return unpackingSpread.max <= 0.1 ? 0 : 1;
}
