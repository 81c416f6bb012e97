// bench_metadata [count]: how quickly the master-data window opens and moves between display-case types.
//
// Generates a library whose catalogue holds <count> types (default 300, a sixth of them inactive) with the
// example lookup tables, opens the real window offscreen and measures the time until the first type is shown,
// then switches through the types one by one; each switch writes the record left and rebuilds both index
// sections of the catalogue.
#include "core/ClassSysEdit.h"
#include "platform/EnvironmentTesting.h"
#include "platform/IniFile.h"
#include "vitrines/EditMetaData.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes every record first, then both index sections, all with CR LF. Every type with type % 6 ==
// 5 is inactive. With count 12, types 5 and 11 get keys 0 and 1 in [INACTIVE_VITRINES] and the
// other ten get keys 0 to 9 in [ACTIVE_VITRINES].
QByteArray catalogue(int count)
{
    QByteArray text;
    QByteArray active = "[ACTIVE_VITRINES]\r\n";
    QByteArray inactive = "[INACTIVE_VITRINES]\r\n";
    int activeCount = 0;
    int inactiveCount = 0;
    for (int type = 0; type < count; ++type) {
        // Padded to three digits, e.g. Vitrine 007; rightJustified does not truncate, so type 1000
        // becomes Vitrine 1000.
        const QByteArray name = "Vitrine " + QByteArray::number(type).rightJustified(3, '0');
        const bool isActive = type % 6 != 5;
        // The widths 1050 and 1065 match the sections WIDTH_1050 and WIDTH_1065 of the dimension
        // table written in main.
        text += "[" + name + "]\r\nactive=" + (isActive ? "1" : "0") + "\r\nheigh=" + (type % 2 ? "1200" : "960")
            + "\r\nwidth=" + (type % 3 ? "1050" : "1065") + "\r\nstyle=Doppelvitrine\r\nilluminated="
            + (type % 2 ? "1" : "0") + "\r\nline_with=2\r\nline_color=clRed\r\n";
        QByteArray& index = isActive ? active : inactive;
        int& number = isActive ? activeCount : inactiveCount;
        // The post-increment numbers each index section from 0 without gaps, each section with its
        // own counter.
        index += QByteArray::number(number++) + "=" + name + "\r\n";
    }
    return text + active + inactive;
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and the whole buffer was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double milliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Lets the window run without a display; a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // atoi gives 0 for text that is not a number; the floor of 2 keeps at least one switch to
    // measure.
    const int count = argc > 1 ? std::max(2, atoi(argv[1])) : 300;

    QTemporaryDir sandbox;
    const QString program = sandbox.filePath(u"program/"_s);
    QDir().mkpath(program);
    // The program folder and its KOBManager.INI paths are set before KzSysEdit::getInstance is
    // first called below.
    Environment::Testing::setProgramFolder(program);
    IniFile settings(program + u"KOBManager.INI"_s);
    settings.writeString(u"PATHS"_s, u"BackupPath"_s, sandbox.filePath(u"B"_s));
    settings.writeString(u"PATHS"_s, u"WorkingPath"_s, sandbox.filePath(u"W"_s));
    QDir().mkpath(sandbox.filePath(u"B"_s)); // a library's folders that are missing are made only when the user agrees
    QDir().mkpath(sandbox.filePath(u"W"_s));
    // An empty path stops the chain at once; the || also skips the remaining writes after the
    // first failure.
    const QString vitrines = KzSysEdit::getInstance()->getWorkingPathOfVitrines();
    if (vitrines.isEmpty()
        || !write(vitrines + u"TableOfVitrineDimensions.INI"_s,
                  "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n[WIDTH_1065]\r\n1=400\r\n2=700\r\n3=1000\r\n")
        || !write(vitrines + u"TableOfVitrinePrintDimensions.INI"_s,
                  "[1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n[1065]\r\n1=960\r\n2=1200\r\n")
        || !write(vitrines + u"Vitrines.INI"_s, catalogue(count))) {
        std::fprintf(stderr, "cannot write the library in %s\n", qPrintable(sandbox.path()));
        return 1;
    }

    QElapsedTimer clock;
    // Started before the window is constructed, so the time to open covers construction and show.
    clock.start();
    TFormEditMetadata form;
    form.show();
    const qint64 opened = clock.nsecsElapsed();
    auto* list = form.findChild<QListWidget*>(u"listBoxVitrines"_s);
    // The list must hold every generated type, active and inactive alike.
    if (!form.current() || !list || list->count() != count) {
        std::fprintf(stderr, "the window shows no type\n");
        return 1;
    }

    std::vector<qint64> switches;
    // Row 0 is already shown after opening, so count - 1 switches are timed.
    for (int row = 1; row < list->count(); ++row) {
        clock.restart();
        list->setCurrentRow(row);
        switches.push_back(clock.nsecsElapsed());
    }
    // After sorting, the element at size / 2 is the median: with 299 switches it is the one at
    // index 149.
    std::sort(switches.begin(), switches.end());
    const double median = milliseconds(switches[switches.size() / 2]);
    const double longest = milliseconds(switches.back());

    std::printf("master-data window, catalogue of %d types:\n", count);
    std::printf("  opening until the first type is shown  %8.1f ms   (goal: under 300 ms)\n", milliseconds(opened));
    std::printf("  switch to the next type                %8.1f ms median, %.1f ms min, %.1f ms max over %zu"
                "   (goal: under 50 ms)\n",
                median, milliseconds(switches.front()), longest, switches.size());
    // The switch goal is held against the longest switch, not the median.
    const bool met = milliseconds(opened) < 300 && longest < 50;
    std::printf("  %s\n", met ? "goals met" : "goals NOT met");
    // Returns 0 even when a goal is missed.
    return 0;
}
