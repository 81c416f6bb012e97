#include "ClassVitrineData.h"

#include "LookupTables.h"
#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"
#include "platform/Numbers.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

struct ColorIdent
{
    QStringView name;
    quint32 value;
};

// The colour identifiers the planner's catalogue files use, 0x00BBGGRR; system colours are 0xFF000000 plus the
// Windows colour index.
constexpr std::array<ColorIdent, 52> ColorIdents {{
    {u"clBlack", 0x000000},
    {u"clMaroon", 0x000080},
    {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},
    {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},
    {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},
    {u"clLime", 0x00FF00},
    {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},
    {u"clFuchsia", 0xFF00FF},
    {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},
    {u"clMoneyGreen", 0xC0DCC0},
    {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},
    {u"clMedGray", 0xA4A0A0},
    {u"clNone", 0x1FFFFFFF},
    {u"clDefault", 0x20000000},
    {u"clScrollBar", 0xFF000000},
    {u"clBackground", 0xFF000001},
    {u"clActiveCaption", 0xFF000002},
    {u"clInactiveCaption", 0xFF000003},
    {u"clMenu", 0xFF000004},
    {u"clWindow", 0xFF000005},
    {u"clWindowFrame", 0xFF000006},
    {u"clMenuText", 0xFF000007},
    {u"clWindowText", 0xFF000008},
    {u"clCaptionText", 0xFF000009},
    {u"clActiveBorder", 0xFF00000A},
    {u"clInactiveBorder", 0xFF00000B},
    {u"clAppWorkSpace", 0xFF00000C},
    {u"clHighlight", 0xFF00000D},
    {u"clHighlightText", 0xFF00000E},
    {u"clBtnFace", 0xFF00000F},
    {u"clBtnShadow", 0xFF000010},
    {u"clGrayText", 0xFF000011},
    {u"clBtnText", 0xFF000012},
    {u"clInactiveCaptionText", 0xFF000013},
    {u"clBtnHighlight", 0xFF000014},
    {u"cl3DDkShadow", 0xFF000015},
    {u"cl3DLight", 0xFF000016},
    {u"clInfoText", 0xFF000017},
    {u"clInfoBk", 0xFF000018},
    {u"clHotLight", 0xFF00001A},
    {u"clGradientActiveCaption", 0xFF00001B},
    {u"clGradientInactiveCaption", 0xFF00001C},
    {u"clMenuHighlight", 0xFF00001D},
    {u"clMenuBar", 0xFF00001E},
}};

constexpr quint32 Red = 0x0000FF;

const QString Width1065 = u"WIDTH_1065"_s;

const std::array<QString, 4> StyleNames {
    u"Einfachvitrine"_s,
    u"Doppelvitrine"_s,
    u"Dreifachvitrine"_s,
    u"Vierfachvitrine"_s,
};

// Subtraction, division, multiplication, in this order and in double precision: the floor turns the smallest
// rounding difference of a whole figure such as 923.0 into the next lower height.
int referredHeight(int height, int width)
{
    if (width == 0) {
        return 0;
    }
    const double x = std::floor((double(height) - 50.0) / double(width) * 1065.0);
    if (x < double(std::numeric_limits<int>::min()) || x > double(std::numeric_limits<int>::max())) {
        throw Zla::Exception(
            u"Die Höhe lässt sich nicht auf die Referenzbreite umrechnen [%1 / %2]"_s.arg(height).arg(width));
    }
    return int(x);
}

} // namespace

KzClassVitrineData::KzClassVitrineData(const QString& name, bool active)
    : name(name.trimmed())
    , active(active)
{
}

bool KzClassVitrineData::SetPrintHeight(int value)
{
    printHeight = value;
    return true;
}

bool KzClassVitrineData::SetPrintWidth(int value)
{
    printWidth = value;
    return true;
}

bool KzClassVitrineData::SetPaperHeight(int value, bool onlyGrow)
{
    if (onlyGrow && value < paperHeight) {
        return false;
    }
    paperHeight = value;
    return true;
}

bool KzClassVitrineData::SetPaperWidth(int value, bool onlyGrow)
{
    if (onlyGrow && value < paperWidth) {
        return false;
    }
    paperWidth = std::min(value, getReferenceWidth());
    return true;
}

bool KzClassVitrineData::SetIlluminated(bool value)
{
    illuminated = value;
    return true;
}

bool KzClassVitrineData::SetActive(bool value)
{
    active = value;
    return true;
}

bool KzClassVitrineData::setVitrineStyle(int style)
{
    vitrineStyle = style;
    return true;
}

bool KzClassVitrineData::SetVitrineStyle(const QString& styleName)
{
    const auto found = std::find(StyleNames.begin(), StyleNames.end(), styleName);
    return setVitrineStyle(found == StyleNames.end() ? int(VitrineStyle::Einfachvitrine)
                                                     : int(found - StyleNames.begin()) + 1);
}

bool KzClassVitrineData::SetPositionLineWidth(int width)
{
    if (width >= 1 && width <= 5) {
        positionLineWidth = width;
        return true;
    }
    positionLineWidth = 2;
    Dialogue::instance().warn(u"Die Strichstärke muss zwischen 1 und 5 liegen"_s);
    return false;
}

bool KzClassVitrineData::SetPositionLineColor(quint32 color)
{
    if (color != 0) {
        positionLineColor = color;
        return true;
    }
    Dialogue::instance().warn(u"Es wurde keine Farbe gesetzt."_s);
    return false;
}

bool KzClassVitrineData::SetPositionLineColor(const QString& colorText)
{
    try {
        const quint32 color = textToColor(colorText);
        if (color != 0) {
            positionLineColor = color;
            return true;
        }
        // 0 is black and "no colour" alike; red takes its place.
        positionLineColor = Red;
        Dialogue::instance().warn(u"Die Farbe ist unbekannt [%1]"_s.arg(colorText));
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return false;
}

QString KzClassVitrineData::getVitrineStyleName() const
{
    return styleName(vitrineStyle);
}

QString KzClassVitrineData::styleName(int style)
{
    return style >= 1 && style <= int(StyleNames.size()) ? StyleNames[style - 1] : StyleNames[0];
}

QString KzClassVitrineData::colorToText(quint32 color)
{
    for (const ColorIdent& ident : ColorIdents) {
        if (ident.value == color) {
            return ident.name.toString();
        }
    }
    return u"$%1"_s.arg(uint(color), 8, 16, QLatin1Char('0')).toUpper();
}

quint32 KzClassVitrineData::textToColor(const QString& text)
{
    for (const ColorIdent& ident : ColorIdents) {
        if (ident.name.compare(text, Qt::CaseInsensitive) == 0) {
            return ident.value;
        }
    }
    return quint32(Numbers::toInt(text));
}

QString KzClassVitrineData::getWorkingPathOf(const QString& subFolder)
{
    QString path;
    try {
        path = KzSysEdit::required().getWorkingPathOf(subFolder);
        if (path.isEmpty() || !FileSystem::folderExists(path)) {
            throw Zla::Exception(u"Verzeichnis ist nicht vorhanden [%1]"_s.arg(path));
        }
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return path;
}

QStringList KzClassVitrineData::GetDimensionsOfPrintWidth()
{
    printWidths.clear();
    try {
        printWidths
            = LookupTables::sectionNames(getWorkingPathOf(LibraryLayout::vitrines()), LookupTables::PrintSizeTable);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return printWidths;
}

QStringList KzClassVitrineData::GetDimensionsOfPrintHeight(const QString& width)
{
    printHeights.clear();
    try {
        printHeights = LookupTables::sectionValues(getWorkingPathOf(LibraryLayout::vitrines()),
                                                   LookupTables::PrintSizeTable, width);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return printHeights;
}

QStringList KzClassVitrineData::getDimensionsOfWidth(const QString& section)
{
    try {
        return LookupTables::sectionLines(getWorkingPathOf(LibraryLayout::vitrines()), LookupTables::TrainCountTable,
                                          section);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QStringList KzClassVitrineData::getDimensionsOfWidth1065()
{
    return getDimensionsOfWidth(Width1065);
}

int KzClassVitrineData::CalculateHeight(int height, int width)
{
    try {
        return referredHeight(height, width);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return 0;
}

int KzClassVitrineData::getMaxTrainCountFromHeightAndWidth1065(int referredHeight)
{
    try {
        return LookupTables::thresholdCount(getDimensionsOfWidth1065(), referredHeight);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return -1;
}

int KzClassVitrineData::GetMaxPrintTrainCountFromHightAndWidth(int height, int width)
{
    try {
        // A height that cannot be referred is a failure here (-1), not the height 0.
        return LookupTables::thresholdCount(getDimensionsOfWidth1065(), referredHeight(height, width));
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return -1;
}

int KzClassVitrineData::getPrintMaxTrainCount()
{
    return GetMaxPrintTrainCountFromHightAndWidth(printHeight, printWidth);
}

bool KzClassVitrineData::storesAs(const KzClassVitrineData& other) const
{
    return name == other.name && active == other.active && printHeight == other.printHeight
        && printWidth == other.printWidth && getVitrineStyleName() == other.getVitrineStyleName()
        && illuminated == other.illuminated && positionLineWidth == other.positionLineWidth
        && positionLineColor == other.positionLineColor;
}
