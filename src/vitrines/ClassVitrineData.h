#pragma once

#include <QString>
#include <QStringList>

// Display-case styles as the catalogue names them.
enum class VitrineStyle : int { Einfachvitrine = 1, Doppelvitrine = 2, Dreifachvitrine = 3, Vierfachvitrine = 4 };

// One display-case type in memory: size, style, lighting and the location marker's line. The setters guard
// their values and tell the user where they replace one. The record also answers how many trains a poster of
// its size can show, from the lookup tables of the library being edited.
class KzClassVitrineData
{
public:
    static constexpr char ClassName[] = "KzClassVitrineData";

    KzClassVitrineData(const QString& name, bool active);

    bool SetPrintHeight(int value);
    bool SetPrintWidth(int value);
    // With onlyGrow a smaller value is refused; widths above the reference width are held as it.
    bool SetPaperHeight(int value, bool onlyGrow);
    bool SetPaperWidth(int value, bool onlyGrow);
    bool SetIlluminated(bool value);
    bool SetActive(bool value);
    bool setVitrineStyle(int style);
    // Exact style names only; anything else is a single case.
    bool SetVitrineStyle(const QString& styleName);
    // 1 to 5; otherwise 2 is stored and the user warned.
    bool SetPositionLineWidth(int width);
    // 0 (black in the picker) keeps the colour and warns.
    bool SetPositionLineColor(quint32 color);
    // A colour identifier or number; black is replaced by red with a warning, an unreadable text is reported.
    bool SetPositionLineColor(const QString& colorText);

    QString getVitrineStyleName() const;
    static QString styleName(int style);
    static int getReferenceWidth() { return 1065; }
    QString getPrintWidthText() const { return QString::number(printWidth); }
    QString getPrintHeightText() const { return QString::number(printHeight); }
    QString getPositionLineWidthText() const { return QString::number(positionLineWidth); }
    QString getPositionLineColorText() const { return colorToText(positionLineColor); }
    QString getPrintMaxTrainCountText() { return QString::number(getPrintMaxTrainCount()); }

    // Colour identifiers both ways: an identifier where the value has one, "$" and eight hex digits otherwise.
    static QString colorToText(quint32 color);
    // Throws Exception when the text is neither an identifier nor a whole number.
    static quint32 textToColor(const QString& text);

    // The library's folder below the basic path, where the lookup tables lie; reported when missing.
    QString getWorkingPathOf(const QString& subFolder);

    // The section names of the print-size table, in file order, into printWidths.
    QStringList GetDimensionsOfPrintWidth();
    // The heights offered for a width, in file order, into printHeights.
    QStringList GetDimensionsOfPrintHeight(const QString& width);
    // "key=value" lines of a section of the train-count table.
    QStringList getDimensionsOfWidth(const QString& section);
    QStringList getDimensionsOfWidth1065();
    // The height referred to the reference width: floor((height - 50) / width * 1065); 0 for width 0.
    int CalculateHeight(int height, int width);
    // The largest train count whose height is at most the referred height; -1 when none.
    int getMaxTrainCountFromHeightAndWidth1065(int referredHeight);
    int GetMaxPrintTrainCountFromHightAndWidth(int height, int width);
    int getPrintMaxTrainCount();

    // True when both would write the same values into the catalogue.
    bool storesAs(const KzClassVitrineData& other) const;

    QString name;
    int printHeight = 0;
    int printWidth = 0;
    int paperHeight = 0;
    int paperWidth = 0;
    bool illuminated = false;
    bool active = false;
    int vitrineStyle = 0;
    int positionLineWidth = 0;
    quint32 positionLineColor = 0;
    QStringList printWidths;
    QStringList printHeights;
};
