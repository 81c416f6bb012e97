/*
 * Writes a seeded synthetic library of EPS graphics with JPEG previews and a few INI files, and
 * alters a file in place the way an edit would. generate drives a single mt19937_64 stream through
 * every size and every byte, so the order of random draws fixes the output. epsFile builds
 * PostScript text from reused shapes and random paths, interleaved with blocks of random binary;
 * jpgFile wraps random bytes in JPEG start and end markers; writeFile creates parent folders
 * first. ensure skips generation when the certificate exists, and generate writes the certificate
 * last. changeFile XORs 4 KB in the middle of a file.
 */
#include "SyntheticLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// Seeded, so that every run measures the same bytes.
using Random = std::mt19937_64;

void appendRandom(Random& random, std::string& out, size_t bytes)
{
    // Each draw supplies 8 bytes and the last draw is cut to what remains, e.g. 13 bytes take two
    // draws, giving 8 bytes and then 5.
    for (size_t i = 0; i < bytes; i += 8) {
        const std::uint64_t value = random();
        out.append(reinterpret_cast<const char*>(&value), std::min<size_t>(8, bytes - i));
    }
}

void appendPath(Random& random, std::string& out, int segments)
{
    static const char* const operators[] = {"l", "l", "l", "c", "m", "L", "C", "f", "S", "h"};
    char line[96];
    int x = 600;
    int y = 170;
    for (int segment = 0; segment < segments; ++segment) {
        const std::uint64_t r = random();
        // A single 64-bit draw decides the whole segment: the low bits pick the operator, bits
        // from 8 and from 16 give a step of -20 to 20 for x and y, and higher bits give the digits
        // after the point.
        const int op = int(r % 10);
        x += int((r >> 8) % 41) - 20;
        y += int((r >> 16) % 41) - 20;
        // Indexes 3 and 6 are "c" and "C", which take three points; every other operator takes
        // one.
        const int points = (op == 3 || op == 6) ? 3 : 1;
        for (int point = 0; point < points; ++point) {
            std::snprintf(line, sizeof line, "%d.%d %d.%d ", x + point * 3, int((r >> (24 + point * 4)) % 10),
                          y - point * 2, int((r >> (40 + point * 4)) % 10));
            out += line;
        }
        out += operators[op];
        out += '\n';
    }
}

// PostScript drawing code, much of it repeated shapes as drawing programs write them, with embedded binary
// blocks (pictures, fonts) that do not deflate; `binaryShare` of the bytes are binary. A share of 0.1 to 0.3
// deflates about 4 to 2 times.
std::string epsFile(Random& random, size_t size, double binaryShare)
{
    // Built once and then copied many times, so the text repeats the way the header comment
    // describes.
    std::vector<std::string> shapes(48);
    for (std::string& shape : shapes) {
        shape = "gsave\n0.2 0.3 0.4 setrgbcolor 1.5 setlinewidth\nnewpath\n";
        appendPath(random, shape, 8 + int(random() % 24));
        shape += "closepath fill\ngrestore\n";
    }
    std::string out = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1200 340\n%%Creator: bench_archive\n";
    // The last segment can run up to 65535 bytes, plus its marker lines, past size before the
    // final resize trims it.
    out.reserve(size + 70000);
    char line[64];
    while (out.size() < size) {
        // Segments run from 16384 to 65535 bytes, e.g. 40000 bytes at share 0.2 give 32000 bytes
        // of text and then 8000 binary bytes.
        const size_t segment = 16384 + random() % 49152;
        const size_t binary = size_t(double(segment) * binaryShare);
        const size_t textEnd = out.size() + segment - binary;
        // Text can overshoot textEnd by one path or shape; the binary block still keeps its
        // computed length.
        while (out.size() < textEnd) {
            const std::uint64_t r = random();
            if (r % 100 < 35) {
                appendPath(random, out, 4);
            } else {
                std::snprintf(line, sizeof line, "%d %d translate\n", int((r >> 8) % 1200), int((r >> 20) % 340));
                out += line;
                out += shapes[(r >> 32) % shapes.size()];
            }
        }
        out += "%%BeginBinary: " + std::to_string(binary) + "\n";
        appendRandom(random, out, binary);
        out += "\n%%EndBinary\n";
    }
    // Trims the overshoot so the file is exactly size bytes, possibly cut inside a block.
    out.resize(size);
    return out;
}

// A preview picture: JPEG markers around data that is already compressed.
std::string jpgFile(Random& random, size_t size)
{
    // The length 20 is passed explicitly because the header contains zero bytes, which would end a
    // plain C string early.
    std::string out("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    // Leaves room for the 2-byte end marker; size must be at least 22.
    appendRandom(random, out, size - out.size() - 2);
    out += "\xFF\xD9";
    return out;
}

bool writeFile(const QString& path, const std::string& bytes)
{
    // If mkpath fails, the failure shows up as a failed open below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

bool SyntheticLibrary::generate(const QString& folder, int scale)
{
    // As many times more graphics as each is larger.
    const double factor = std::sqrt(double(std::max(scale, 1)));
    const int graphics = int(std::lround(150 * factor));
    const QStringList mainCategories {u"TractionUnits"_s, u"Waggons"_s, u"AdvertisingGraphic"_s};
    const QStringList categories[] = {
        {u"BR 101"_s, u"BR 218"_s, u"ICE 3"_s, u"Vectron"_s, u"Taurus"_s},
        {u"Bpmz"_s, u"Avmz"_s, u"WRmz"_s, u"Doppelstock"_s, u"Großraum Ä"_s},
        {u"Banner"_s, u"Hinweise"_s, u"Logos"_s, u"Sonderfahrten"_s, u"Übersicht"_s},
    };
    // A fixed seed and a fixed order of draws make every run write the same bytes; adding or
    // moving a draw changes every later file.
    Random random(20150305);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int file = 0; file < graphics; ++file) {
        // file % 3 picks the main category and (file / 3) % 5 its subcategory, e.g. file 7 goes to
        // Waggons/WRmz as "Grafik 007".
        const int main = file % 3;
        const QString category = folder + u'/' + mainCategories[main] + u'/' + categories[main][(file / 3) % 5];
        const QString base = category + u"/Grafik %1"_s.arg(file, 3, 10, QChar(u'0'));
        // Most graphics are small, a few large: 0.5 to 4 MB, about 2 MB on average.
        const auto epsSize = size_t((0.5 + 3.5 * std::pow(unit(random), 1.3)) * 1e6 * factor);
        const auto jpgSize = size_t(double(50000 + random() % 150000) * factor);
        // Each graphic gets a binary share from 0.1 to 0.3; the JPEG is written only after its EPS
        // was written, and the first failure ends generation.
        if (!writeFile(base + u".eps"_s, epsFile(random, epsSize, 0.1 + 0.2 * unit(random)))
            || !writeFile(base + u".jpg"_s, jpgFile(random, jpgSize))) {
            return false;
        }
    }
    std::string vitrines;
    // Produces 40 CRLF sections with heights from 710 to 1100; the key names are written as they
    // stand.
    for (int type = 1; type <= 40; ++type) {
        vitrines += "[Typ " + std::to_string(type) + "]\r\nwidth=1050\r\nheigh=" + std::to_string(700 + type * 10)
            + "\r\nstyle=1\r\nlight=0\r\nline_with=2\r\n";
    }
    // The certificate comes last, so its presence tells ensure that a complete library was
    // written.
    return writeFile(folder + u"/Vitrines/Vitrines.INI"_s, vitrines)
        && writeFile(folder + u"/Global/KOBGlobal.ini"_s, "[Global]\r\nServer=planer\r\n")
        && writeFile(folder + u"/Certificate.INI"_s,
                     "[Certificate]\r\nversion=00000000000000000007\r\nstate=0\r\n"
                     "created=05.03.2015 09:12:44\r\nmodified=05.03.2015 09:12:44\r\n");
}

bool SyntheticLibrary::changeFile(const QString& path)
{
    QFile file(path);
    // Files under 8192 bytes are refused, so the 4096 bytes from the middle onward always exist.
    if (!file.open(QIODevice::ReadWrite) || file.size() < 8192 || !file.seek(file.size() / 2)) {
        return false;
    }
    QByteArray bytes = file.read(4096);
    for (char& byte : bytes) {
        // Applying XOR with the same value twice restores the bytes, so two calls undo each other
        // and the size never changes.
        byte = char(byte ^ 0x5a);
    }
    // The read moved the position past the block, so the code seeks back before writing.
    return file.seek(file.size() / 2) && file.write(bytes) == bytes.size();
}

bool SyntheticLibrary::ensure(const QString& folder, int scale)
{
    // Only the certificate is checked, not the other files or the scale they were written with.
    if (QFileInfo::exists(folder + u"/Certificate.INI"_s)) {
        return true;
    }
    std::printf("writing the library to %s ...\n", qPrintable(folder));
    // Flushing makes the message appear before the long write even when stdout is a pipe.
    std::fflush(stdout);
    if (!generate(folder, scale)) {
        std::fprintf(stderr, "cannot write the library to %s\n", qPrintable(folder));
        return false;
    }
    return true;
}
