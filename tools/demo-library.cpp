// demo-library <demo folder> <program folder>
//
// Sets up a small demo library so that a newcomer sees a real library at once: backup, working, approval and
// picture folders below the demo folder, version 1 of a library with traction units, waggons and banners packed
// into the backup folder, pictures with their EPS files to add, and a "KOBManager.INI" next to the program that
// names those folders. Nothing that exists is overwritten: a program folder with its own settings keeps them,
// and a backup folder that holds archives keeps them.
#include "archive/ClassMainManager.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Vehicle
{
    // Drawn as the picture's title and used as the file name of its JPG or BMP and its EPS.
    QString name;
    QColor body;
    QColor stripe;
    // Chooses the cab shape and two windows instead of the rounded coach body with eight windows.
    bool locomotive;
};

// Draws a 480 by 200 picture; the body spans x 20 to 460 and y 50 to 150.
QImage drawVehicle(const Vehicle& vehicle)
{
    QImage image(480, 200, QImage::Format_RGB32);
    image.fill(QColor(235, 240, 245));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(vehicle.body);
    const QRectF body(20, 50, 440, 100);
    if (vehicle.locomotive) {
        // The two upper corners are cut 40 pixels in each direction, so the roof runs from x 60 to
        // 420.
        QPainterPath path;
        path.moveTo(body.left() + 40, body.top());
        path.lineTo(body.right() - 40, body.top());
        path.lineTo(body.right(), body.top() + 40);
        path.lineTo(body.right(), body.bottom());
        path.lineTo(body.left(), body.bottom());
        path.lineTo(body.left(), body.top() + 40);
        path.closeSubpath();
        p.drawPath(path);
    } else {
        p.drawRoundedRect(body, 10, 10);
    }
    p.setBrush(vehicle.stripe);
    // The stripe lies 70 pixels below the top of the body, from y 120 to 132.
    p.drawRect(QRectF(body.left(), body.top() + 70, body.width(), 12));
    p.setBrush(QColor(200, 225, 245));
    const int windows = vehicle.locomotive ? 2 : 8;
    for (int i = 0; i < windows; ++i) {
        // A locomotive gets one window at x 35 and one at x 405. A coach gets windows at x 50,
        // 100, and on to 400, and the last one, 40 wide, ends at 440, inside the body.
        const qreal x
            = vehicle.locomotive ? (i == 0 ? body.left() + 15 : body.right() - 55) : body.left() + 30 + i * 50;
        p.drawRect(QRectF(x, body.top() + 15, 40, 35));
    }
    p.setBrush(QColor(40, 40, 40));
    for (qreal x : {70.0, 120.0, 360.0, 410.0}) {
        // Wheels of radius 16 centred at y 160 reach down to 176, just above the rail drawn at
        // 178.
        p.drawEllipse(QPointF(x, 160), 16, 16);
    }
    p.setPen(QPen(QColor(90, 90, 90), 4));
    p.drawLine(QPointF(0, 178), QPointF(480, 178));
    p.setPen(QColor(30, 30, 30));
    QFont font = p.font();
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 8, 480, 30), Qt::AlignCenter, vehicle.name);
    return image;
}

// Fills the whole picture with the colour and centres white bold text on it.
QImage drawBanner(const QString& text, const QColor& colour)
{
    QImage image(600, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// A small encapsulated PostScript file of the same picture: the frame and the name, as print graphics are.
QByteArray eps(const QString& name, QSize size)
{
    // The bounding box equals the picture's pixel size, and the frame is inset by 10: for 480 by
    // 200 it is a rectangle at (10, 10), 460 wide and 180 high.
    QByteArray text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + QByteArray::number(size.width()) + ' '
        + QByteArray::number(size.height()) + "\n%%Title: " + name.toLatin1() + "\n%%EndComments\n"
        + "newpath 10 10 moveto " + QByteArray::number(size.width() - 20) + " 0 rlineto 0 "
        + QByteArray::number(size.height() - 20) + " rlineto " + QByteArray::number(-(size.width() - 20))
        + " 0 rlineto closepath stroke\n/Helvetica findfont 20 scalefont setfont 20 20 moveto (" + name.toLatin1()
        + ") show\nshowpage\n%%EOF\n";
    return text;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the missing parent folders first, so callers can write into folders that do not
    // exist yet.
    QDir().mkpath(QFileInfo(path).path());
    FileSystem::writeFileSafely(path, bytes);
}

// The folder must end in a separator. The picture gets the format's name in lower case as its
// extension, at quality 85, and the EPS file gets an upper-case ".EPS"; main looks for "*.EPS"
// when it checks the pictures folder.
void writeGraphic(const QString& folder, const QString& base, const QImage& picture, const char* format)
{
    QDir().mkpath(folder);
    picture.save(folder + base + u'.' + QString::fromLatin1(format).toLower(), format, 85);
    writeFile(folder + base + u".EPS"_s, eps(base, picture.size()));
}

void writeValidation(const QString& folder)
{
    writeFile(folder + u"validation.bin"_s, "Created: 01.12.2026 08:00:00\r\n");
}

void buildLibrary(const QString& library)
{
    const QList<std::pair<QString, QList<Vehicle>>> tractionUnits = {
        {u"E-Loks"_s,
         {{u"BR 101"_s, QColor(200, 30, 40), Qt::white, true}, {u"BR 146"_s, QColor(200, 30, 40), Qt::gray, true}}},
        {u"Triebzüge"_s, {{u"ICE 4"_s, Qt::white, QColor(200, 30, 40), true}}},
    };
    const QList<std::pair<QString, QList<Vehicle>>> waggons = {
        {u"IC"_s,
         {{u"Bpmz 2. Klasse"_s, Qt::white, QColor(200, 30, 40), false},
          {u"Apmz 1. Klasse"_s, Qt::white, QColor(240, 190, 0), false}}},
        {u"Regio"_s, {{u"Doppelstockwagen"_s, QColor(200, 30, 40), Qt::white, false}}},
    };
    for (const auto& [main, categories] : {std::pair {u"TractionUnits"_s, tractionUnits}, {u"Waggons"_s, waggons}}) {
        for (const auto& [category, vehicles] : categories) {
            // Gives folders such as TractionUnits/E-Loks/ below the library folder.
            const QString folder = library + main + u'/' + category + u'/';
            writeValidation(folder);
            // Alternates within each category, starting anew in each: BR 101 is saved as JPG, BR
            // 146 as BMP.
            bool bmp = false;
            for (const Vehicle& vehicle : vehicles) {
                writeGraphic(folder, vehicle.name, drawVehicle(vehicle), bmp ? "BMP" : "JPG");
                bmp = !bmp;
            }
        }
    }
    // Each advertising category gets one banner, always named AdvertisingGraphic.
    for (const auto& [category, text, colour] :
         {std::tuple {u"Default"_s, u"Gute Reise!"_s, QColor(0, 80, 160)},
          std::tuple {u"Frankfurt"_s, u"Willkommen in Frankfurt"_s, QColor(0, 120, 90)}}) {
        const QString folder = library + u"AdvertisingGraphic/"_s + category + u'/';
        writeValidation(folder);
        writeGraphic(folder, u"AdvertisingGraphic"_s, drawBanner(text, colour), "JPG");
    }
    // Three display-case types, one of them retired, and the lookup tables their train counts come from.
    writeFile(library + u"Vitrines/Vitrines.INI"_s,
              "[Bahnsteig einfach]\r\nactive=1\r\nheigh=1200\r\nwidth=1050\r\nstyle=Einfachvitrine\r\n"
              "illuminated=0\r\nline_with=2\r\nline_color=clRed\r\n"
              "[Empfangshalle doppelt]\r\nactive=1\r\nheigh=1440\r\nwidth=1065\r\nstyle=Doppelvitrine\r\n"
              "illuminated=1\r\nline_with=3\r\nline_color=clBlue\r\n"
              "[Altbau 1998]\r\nactive=0\r\nheigh=960\r\nwidth=1050\r\nstyle=Einfachvitrine\r\n"
              "illuminated=0\r\nline_with=1\r\nline_color=clNavy\r\n"
              "[ACTIVE_VITRINES]\r\n0=Bahnsteig einfach\r\n1=Empfangshalle doppelt\r\n"
              "[INACTIVE_VITRINES]\r\n0=Altbau 1998\r\n");
    writeFile(library + u"Vitrines/TableOfVitrineDimensions.INI"_s,
              "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n4=1680\r\n"
              "[WIDTH_1065]\r\n1=400\r\n2=700\r\n3=1000\r\n4=1300\r\n5=1600\r\n");
    writeFile(library + u"Vitrines/TableOfVitrinePrintDimensions.INI"_s,
              "[1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n4=1680\r\n[1065]\r\n1=960\r\n2=1200\r\n3=1440\r\n");
    writeFile(library + u"Vitrines/TableOfPrintDimensions.INI"_s, "[WIDTHS]\r\n0=1050\r\n1=1065\r\n");
    writeFile(library + u"Global/KOBGlobal.ini"_s, "[GLOBAL]\r\n");
    // The version is the same number as the library folder name and the archive name used in main.
    writeFile(library + u"Certificate.INI"_s,
              "[IDENT]\r\nversion=00000000000000000001\r\nstate=0\r\ncreated=01.12.2026 08:00:00\r\n"
              "modified=01.12.2026 08:00:00\r\n[HISTORY]\r\n0=01.12.2026 08:00:00\r\n1=01.12.2026 08:00:00\r\n");
}

// Four graphics that are not in the library, written to the folder main passes as the settings'
// InitialFileOpenPath.
void buildPictures(const QString& folder)
{
    writeGraphic(folder, u"BR 218"_s, drawVehicle({u"BR 218"_s, QColor(200, 30, 40), Qt::white, true}), "JPG");
    writeGraphic(folder, u"Taurus"_s, drawVehicle({u"Taurus"_s, QColor(230, 120, 0), Qt::black, true}), "BMP");
    writeGraphic(folder, u"Speisewagen"_s, drawVehicle({u"Speisewagen"_s, QColor(150, 20, 30), Qt::white, false}),
                 "JPG");
    writeGraphic(folder, u"Sommerfahrplan"_s, drawBanner(u"Sommerfahrplan"_s, QColor(200, 120, 0)), "JPG");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // drawing needs no display
    }
    // Created before the argument check; drawing text with QPainter and QFont needs a
    // QGuiApplication.
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo-library <demo folder> <program folder>\n");
        return 2;
    }
    // Relative arguments are resolved against the current folder, and the added separator lets the
    // names below be appended directly.
    const QString demo = FileSystem::withSeparator(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    const QString program = FileSystem::withSeparator(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    // mkpath also succeeds on folders that already exist, so a second run does not fail here.
    for (const char* folder : {"Backup", "Working", "Approval", "Pictures"}) {
        QDir().mkpath(demo + QString::fromLatin1(folder));
    }

    QDir().mkpath(program);
    const QString settings = program + u"KOBManager.INI"_s;
    // Settings are written only when the file is missing; an existing program folder keeps its
    // own.
    if (!QFileInfo::exists(settings)) {
        IniFile ini(settings);
        ini.writeString(u"PATHS"_s, u"ApprovalPath"_s, demo + u"Approval"_s);
        ini.writeString(u"PATHS"_s, u"BackupPath"_s, demo + u"Backup"_s);
        ini.writeString(u"PATHS"_s, u"WorkingPath"_s, demo + u"Working"_s);
        ini.writeString(u"PATHS"_s, u"InitialFileOpenPath"_s, demo + u"Pictures"_s);
        ini.writeInteger(u"VERSION"_s, u"MinVersionNumber"_s, 1);
        std::printf("Settings: %s\n", qPrintable(settings));
    }
    // The pictures are drawn only when the folder has no EPS file yet.
    if (FileSystem::listFiles(demo + u"Pictures"_s, u"*.EPS"_s).isEmpty()) {
        buildPictures(demo + u"Pictures/"_s);
    }
    if (FileSystem::listFiles(demo + u"Backup"_s, u"*.ZIP"_s).isEmpty()) {
        // The staging folder and the unpacked library in it are deleted when staging goes out of
        // scope, after the library has been packed.
        QTemporaryDir staging;
        const QString library = FileSystem::withSeparator(staging.path()) + u"00000000000000000001/"_s;
        buildLibrary(library);
        // On failure it exits with 1, and the Backup folder keeps no demo archive.
        if (!KzMain::getInstance()->CreateArchive(demo + u"Backup/00000000000000000001.ZIP"_s, library)) {
            std::fprintf(stderr, "demo-library: could not pack the demo library\n");
            return 1;
        }
        std::printf("Demo library: %sBackup/00000000000000000001.ZIP\n", qPrintable(demo));
    }
    return 0;
}
