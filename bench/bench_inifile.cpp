// bench_inifile: how quickly the catalogue of display-case types reads and saves through IniFile.
//
// Generates a catalogue in the layout of "Vitrines.INI": 300 types, one section each with seven keys, and the
// index sections [ACTIVE_VITRINES] (250 types) and [INACTIVE_VITRINES] (50), CR LF. Measures, against one plain
// read and line split of the same file in the same run:
//   a. every record read through a fresh IniFile, as a window opening the catalogue reads it, and by the object
//      that has just saved the file,
//   b. one record written (one batch),
//   c. both index sections erased and written anew (one batch).
// b and c replace the file once each, so together they are put against plain reads plus two safe replacements
// of the same bytes.
#include "Spread.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Active = u"ACTIVE_VITRINES"_s;
const QString Inactive = u"INACTIVE_VITRINES"_s;
const QStringList Keys
    = {u"width"_s, u"heigh"_s, u"maxtrains"_s, u"style"_s, u"lighting"_s, u"line_with"_s, u"line_colour"_s};
constexpr int Types = 300;
constexpr int ActiveTypes = 250;

QString typeName(int type)
{
    return u"Vitrine %1"_s.arg(type + 1, 3, 10, QChar(u'0'));
}

// The window holds the names of the types it shows.
const QStringList& typeNames()
{
    static const QStringList names = [] {
        QStringList names;
        for (int type = 0; type < Types; ++type) {
            names.append(typeName(type));
        }
        return names;
    }();
    return names;
}

QByteArray catalogue()
{
    static const char* const Colours[] = {"clRed", "clBlack", "clNavy", "clGreen"};
    QByteArray bytes;
    for (int type = 0; type < Types; ++type) {
        bytes += "[" + typeName(type).toLatin1() + "]\r\n";
        bytes += "width=" + QByteArray::number(600 + 50 * (type % 20)) + "\r\n";
        bytes += "heigh=" + QByteArray::number(1200 + 100 * (type % 9)) + "\r\n";
        bytes += "maxtrains=" + QByteArray::number(1 + type % 4) + "\r\n";
        bytes += "style=" + QByteArray::number(type % 3) + "\r\n";
        bytes += "lighting=" + QByteArray::number(type % 2) + "\r\n";
        bytes += "line_with=" + QByteArray::number(1 + type % 3) + "\r\n";
        bytes += QByteArray("line_colour=") + Colours[type % 4] + "\r\n";
    }
    for (const bool active : {true, false}) {
        bytes += "[" + (active ? Active : Inactive).toLatin1() + "]\r\n";
        const int first = active ? 0 : ActiveTypes;
        for (int type = first; type < (active ? ActiveTypes : Types); ++type) {
            bytes += QByteArray::number(type - first) + "=" + typeName(type).toLatin1() + "\r\n";
        }
    }
    return bytes;
}

// The yardstick: the file read whole and cut into lines, nothing more.
qsizetype plainRead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray bytes = file.readAll();
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype end; (end = bytes.indexOf("\r\n", start)) >= 0; start = end + 2) {
        lines.append(bytes.mid(start, end - start));
    }
    if (start < bytes.size()) {
        lines.append(bytes.mid(start));
    }
    return lines.size();
}

// What a window opening the catalogue reads: the index, then every record of it.
int readAllRecords(const IniFile& ini)
{
    QStringList types;
    for (const QString& index : {Active, Inactive}) {
        for (const QString& key : ini.readSection(index)) {
            types.append(ini.readString(index, key, QString()));
        }
    }
    int values = 0;
    for (const QString& type : types) {
        for (const QString& key : Keys) {
            values += ini.readString(type, key, QString()).isEmpty() ? 0 : 1;
        }
    }
    return values;
}

void writeRecord(IniFile& ini, int round)
{
    const QString& type = typeNames()[round * 7 % Types];
    IniFile::Batch batch(ini);
    ini.writeInteger(type, u"width"_s, 1000 + round);
    ini.writeInteger(type, u"heigh"_s, 1800);
    ini.writeInteger(type, u"maxtrains"_s, 3);
    ini.writeInteger(type, u"style"_s, 1);
    ini.writeInteger(type, u"lighting"_s, 1);
    ini.writeInteger(type, u"line_with"_s, 2);
    ini.writeString(type, u"line_colour"_s, u"clRed"_s);
    batch.commit();
}

// A different order each round, so that every round really changes the file.
void rebuildIndex(IniFile& ini, int round)
{
    IniFile::Batch batch(ini);
    ini.eraseSection(Active);
    ini.eraseSection(Inactive);
    for (int i = 0; i < Types; ++i) {
        const int type = (i + round) % Types;
        const bool active = i < ActiveTypes;
        ini.writeString(active ? Active : Inactive, QString::number(active ? i : i - ActiveTypes), typeNames()[type]);
    }
    batch.commit();
}

double milliseconds(QElapsedTimer& timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Vitrines.INI"_s);
    const QString copy = dir.filePath(u"Copy.INI"_s);
    const QByteArray bytes = catalogue();
    FileSystem::writeFileSafely(path, bytes);
    {
        // A catalogue a window opens was written a while ago; one written within the last seconds is compared
        // byte for byte on every read (see IniFile.h).
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "bench_inifile: cannot date the catalogue\n");
            return 1;
        }
    }

    QElapsedTimer timer;
    std::vector<double> plain;
    for (int i = 0; i < 301; ++i) {
        timer.start();
        if (plainRead(path) != Types * 8 + 2 + Types) {
            std::fprintf(stderr, "bench_inifile: the catalogue does not read back\n");
            return 1;
        }
        plain.push_back(milliseconds(timer));
    }
    const double unit = spreadOf(plain).median;

    std::vector<double> reading;
    for (int i = 0; i < 21; ++i) {
        timer.start();
        const IniFile fresh(path);
        if (readAllRecords(fresh) != Types * int(Keys.size())) {
            std::fprintf(stderr, "bench_inifile: records missing\n");
            return 1;
        }
        reading.push_back(milliseconds(timer) / unit);
    }

    // The price of a catalogue written within the last seconds: every read compares the bytes.
    std::vector<double> readingYoung;
    for (int i = 0; i < 5; ++i) {
        FileSystem::writeFileSafely(path, bytes);
        timer.start();
        readAllRecords(IniFile(path));
        readingYoung.push_back(milliseconds(timer) / unit);
    }

    // A window reading back what it has just saved: the object knows what it wrote, so it compares no bytes.
    std::vector<double> readingOwn;
    for (int i = 0; i < 5; ++i) {
        IniFile own(path);
        own.writeString(typeName(0), u"width"_s, QString::number(700 + i));
        timer.start();
        readAllRecords(own);
        readingOwn.push_back(milliseconds(timer) / unit);
    }

    // The window keeps its object: it has read the catalogue when the user saves a record.
    IniFile window(path);
    readAllRecords(window);
    std::vector<double> record;
    std::vector<double> index;
    std::vector<double> replacement;
    // b + c less the replacement measured right before each: the time of a replacement varies more than the
    // work beside it, and this way it varies least.
    std::vector<double> beyondReplacements;
    const auto replace = [&] {
        timer.start();
        FileSystem::writeFileSafely(copy, bytes);
        replacement.push_back(milliseconds(timer) / unit);
        return replacement.back();
    };
    const int rounds = 101;
    for (int round = 1; round <= rounds; ++round) {
        const double beforeRecord = replace();
        timer.start();
        writeRecord(window, round);
        record.push_back(milliseconds(timer) / unit);
        const double beforeIndex = replace();
        timer.start();
        rebuildIndex(window, round);
        index.push_back(milliseconds(timer) / unit);
        beyondReplacements.push_back(record.back() - beforeRecord + index.back() - beforeIndex);
    }
    if (IniFile(path).readInteger(typeName(rounds * 7 % Types), u"width"_s, 0) != 1000 + rounds
        || IniFile(path).readSection(Active).size() != ActiveTypes) {
        std::fprintf(stderr, "bench_inifile: the edits did not reach the file\n");
        return 1;
    }

    const Spread a = spreadOf(reading);
    const Spread young = spreadOf(readingYoung);
    const Spread own = spreadOf(readingOwn);
    const Spread b = spreadOf(record);
    const Spread c = spreadOf(index);
    const Spread r = spreadOf(replacement);
    const double x = spreadOf(beyondReplacements).median;
    std::printf("catalogue of %d types (%d active, %d inactive), %.1f KB\n", Types, ActiveTypes, Types - ActiveTypes,
                bytes.size() / 1024.0);
    std::printf("one plain read and line split: %.3f ms (median of %zu); in plain reads below, min / median / max\n",
                unit, plain.size());
    std::printf("a. read all records, fresh object:   %6.1f %6.1f %6.1f   goal <= 30: %s\n", a.min, a.median, a.max,
                a.median <= 30 ? "met" : "MISSED");
    std::printf("   the same, another wrote it now:   %6.1f %6.1f %6.1f   (no goal)\n", young.min, young.median,
                young.max);
    std::printf("   the same, this object saved now:  %6.1f %6.1f %6.1f   goal <= 30: %s\n", own.min, own.median,
                own.max, own.median <= 30 ? "met" : "MISSED");
    std::printf("b. write one record, one batch:      %6.1f %6.1f %6.1f\n", b.min, b.median, b.max);
    std::printf("c. rebuild the index, one batch:     %6.1f %6.1f %6.1f\n", c.min, c.median, c.max);
    std::printf("   one safe replacement of the file: %6.1f %6.1f %6.1f\n", r.min, r.median, r.max);
    std::printf("b + c = %.1f plain reads + 2 safe replacements   goal <= 5 plain reads + 2 safe replacements: %s\n", x,
                x <= 5 ? "met" : "MISSED");
    return 0;
}
