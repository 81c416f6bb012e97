/*
 * Qt Test suite for KzClassVitrineData, covering its setters, the colour text conversion in both
 * directions, the referral of a print height to the reference width 1065 and the lookups in the
 * INI tables of the library's "Vitrines" folder. Each test builds a fresh record. Warnings the
 * record raises must be announced to a ScriptedDialogue beforehand, and done() proves all of them
 * were shown. Failures the record only logs are checked in the Sandbox error log, where an absent
 * log path means nothing was logged. The table tests create a Library, which writes settings and
 * then the tables, before constructing the record.
 */
#include "core/ClassSysEdit.h"
#include "platform/AnsiText.h"
#include "platform/Exception.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"
#include "vitrines/ClassVitrineData.h"

#include <QDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Train-count table: each section names a print width, each key a train count and each value a
// height threshold. The lookup tests read only the WIDTH_1065 section, whose thresholds are 400,
// 700 and 1000.
const QByteArray TrainCounts = "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n"
                               "[WIDTH_1065]\r\n1=400\r\n2=700\r\n3=1000\r\n";
// Print-size table: section names are print widths and values are print heights. The 1065 section
// is one entry shorter, so the two width rows of printSizeLists give different lists.
const QByteArray PrintSizes = "[1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n[1065]\r\n1=960\r\n2=1200\r\n";

// A library opened for the run, with lookup tables in its "Vitrines" folder; a null table is not written.
struct Library
{
    // Sandbox comes first, so the settings and error log it provides exist before anything below
    // uses them.
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    QString vitrines;

    // A null array writes no file, which lets rows test a missing table.
    // QByteArray("[WIDTH_1065]\r\n") is not null, so it still writes an empty section.
    explicit Library(const QByteArray& trainCounts = TrainCounts, const QByteArray& printSizes = PrintSizes)
    {
        // Settings must be written first, because the Vitrines working path is read from them;
        // without settings the path is empty (see withoutLibraryNothingIsRead).
        sandbox.writeSettings();
        // File names are appended directly, so this path is expected to end in a separator.
        vitrines = KzSysEdit::getInstance()->getWorkingPathOfVitrines();
        if (!trainCounts.isNull()) {
            Sandbox::writeFile(vitrines + u"TableOfVitrineDimensions.INI"_s, trainCounts);
        }
        if (!printSizes.isNull()) {
            Sandbox::writeFile(vitrines + u"TableOfVitrinePrintDimensions.INI"_s, printSizes);
        }
    }

    // Matches one log entry exactly: the message bytes as encoded by AnsiText, behind the
    // "_Message:@" prefix and ending in CRLF.
    bool logged(const QString& message) const
    {
        return sandbox.errorLogBytes().contains("_Message:@" + AnsiText::encode(message) + "\r\n");
    }
};

using Kind = Dialogue::Kind;

} // namespace

class TestVitrineData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction();
    void positionLineWidth_data();
    void positionLineWidth();
    void paperSize();
    void styles_data();
    void styles();
    void colorTextsBothWays_data();
    void colorTextsBothWays();
    void textToColor_data();
    void textToColor();
    void positionLineColorText_data();
    void positionLineColorText();
    void positionLineColorValue();
    void calculateHeight_data();
    void calculateHeight();
    void thresholdLookup_data();
    void thresholdLookup();
    void printMaxTrainCount();
    void printSizeLists_data();
    void printSizeLists();
    void withoutLibraryNothingIsRead();
};

void TestVitrineData::construction()
{
    // The name is trimmed of leading and trailing blanks; the numeric fields start at 0 and the
    // reference width is fixed at 1065.
    const KzClassVitrineData record(u"  Bahnsteig 1 "_s, true);
    QCOMPARE(record.name, u"Bahnsteig 1"_s);
    QVERIFY(record.active);
    QCOMPARE(record.printHeight, 0);
    QCOMPARE(record.vitrineStyle, 0);
    QCOMPARE(record.positionLineColor, 0u);
    QCOMPARE(KzClassVitrineData::getReferenceWidth(), 1065);
}

void TestVitrineData::positionLineWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("result");
    // The valid range is 1 to 5. A rejected width leaves 2 rather than the previous 4, so a
    // failure resets the field instead of keeping it.
    QTest::newRow("0") << 0 << 2 << false;
    QTest::newRow("1") << 1 << 1 << true;
    QTest::newRow("5, beyond the window's choice") << 5 << 5 << true;
    QTest::newRow("6") << 6 << 2 << false;
    QTest::newRow("negative") << -3 << 2 << false;
}

void TestVitrineData::positionLineWidth()
{
    QFETCH(int, width);
    QFETCH(int, stored);
    QFETCH(bool, result);
    ScriptedDialogue dialogue;
    if (!result) {
        dialogue.expectMessage(Kind::Warning, u"Die Strichstärke muss zwischen 1 und 5 liegen"_s);
    }
    KzClassVitrineData record(u"V"_s, true);
    // Starts from 4 so that the rows can tell a kept value from a reset to 2.
    record.positionLineWidth = 4;
    QCOMPARE(record.SetPositionLineWidth(width), result);
    QCOMPARE(record.positionLineWidth, stored);
    QCOMPARE(record.getPositionLineWidthText(), QString::number(stored));
    // done() fails if a scripted warning was never shown, so rows with a valid width also prove no
    // warning appeared.
    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
}

void TestVitrineData::paperSize()
{
    KzClassVitrineData record(u"V"_s, true);
    // With false, 1200 is accepted but stored as 1065.
    QVERIFY(record.SetPaperWidth(1200, false));
    QCOMPARE(record.paperWidth, 1065);
    // With true, 1000 is refused and the 1065 stays. The same 1000 passes with false, and 1050
    // passes with true.
    QVERIFY(!record.SetPaperWidth(1000, true));
    QCOMPARE(record.paperWidth, 1065);
    QVERIFY(record.SetPaperWidth(1000, false));
    QCOMPARE(record.paperWidth, 1000);
    QVERIFY(record.SetPaperWidth(1050, true));
    QCOMPARE(record.paperWidth, 1050);

    QVERIFY(record.SetPaperHeight(1200, false));
    // Heights behave the same way: with true, 900 is refused and 1200 stays; 900 passes with false
    // and 1500 with true.
    QVERIFY(!record.SetPaperHeight(900, true));
    QCOMPARE(record.paperHeight, 1200);
    QVERIFY(record.SetPaperHeight(900, false));
    QCOMPARE(record.paperHeight, 900);
    QVERIFY(record.SetPaperHeight(1500, true));
    QCOMPARE(record.paperHeight, 1500);
}

void TestVitrineData::styles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("name");
    QTest::newRow("single") << u"Einfachvitrine"_s << 1 << u"Einfachvitrine"_s;
    QTest::newRow("double") << u"Doppelvitrine"_s << 2 << u"Doppelvitrine"_s;
    QTest::newRow("triple") << u"Dreifachvitrine"_s << 3 << u"Dreifachvitrine"_s;
    QTest::newRow("quadruple") << u"Vierfachvitrine"_s << 4 << u"Vierfachvitrine"_s;
    // Matching is exact and case-sensitive: a lower-case letter, a trailing blank or an empty text
    // all fall back to style 1. SetVitrineStyle still returns true for them.
    QTest::newRow("lower case") << u"dreifachvitrine"_s << 1 << u"Einfachvitrine"_s;
    QTest::newRow("trailing blank") << u"Dreifachvitrine "_s << 1 << u"Einfachvitrine"_s;
    QTest::newRow("empty") << QString() << 1 << u"Einfachvitrine"_s;
}

void TestVitrineData::styles()
{
    QFETCH(QString, text);
    QFETCH(int, style);
    QFETCH(QString, name);
    KzClassVitrineData record(u"V"_s, true);
    // Starts from 4 so that every fallback row really changes the field to 1.
    record.vitrineStyle = 4;
    QVERIFY(record.SetVitrineStyle(text));
    QCOMPARE(record.vitrineStyle, style);
    QCOMPARE(record.getVitrineStyleName(), name);

    // The int setter stores out-of-range values unchanged, while the name still falls back to the
    // single style.
    for (int outside : {0, 5, 7, -1}) {
        record.setVitrineStyle(outside);
        QCOMPARE(record.vitrineStyle, outside);
        QCOMPARE(record.getVitrineStyleName(), u"Einfachvitrine"_s);
    }
}

void TestVitrineData::colorTextsBothWays_data()
{
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("text");
    QTest::newRow("black") << 0x000000u << u"clBlack"_s;
    // The low byte holds red and the high byte of the 24 bits holds blue, so red is 0x0000FF and
    // blue 0xFF0000.
    QTest::newRow("red") << 0x0000FFu << u"clRed"_s;
    QTest::newRow("blue") << 0xFF0000u << u"clBlue"_s;
    QTest::newRow("aqua") << 0xFFFF00u << u"clAqua"_s;
    QTest::newRow("white") << 0xFFFFFFu << u"clWhite"_s;
    QTest::newRow("money green") << 0xC0DCC0u << u"clMoneyGreen"_s;
    QTest::newRow("sky blue") << 0xF0CAA6u << u"clSkyBlue"_s;
    QTest::newRow("cream") << 0xF0FBFFu << u"clCream"_s;
    QTest::newRow("medium grey") << 0xA4A0A0u << u"clMedGray"_s;
    QTest::newRow("none") << 0x1FFFFFFFu << u"clNone"_s;
    QTest::newRow("default") << 0x20000000u << u"clDefault"_s;
    // Values 0xFF000000 to 0xFF00001E are system colours named by their low index. Index 0x19 has
    // no name, so it falls through to the hex form.
    QTest::newRow("first system colour") << 0xFF000000u << u"clScrollBar"_s;
    QTest::newRow("button face") << 0xFF00000Fu << u"clBtnFace"_s;
    QTest::newRow("info background") << 0xFF000018u << u"clInfoBk"_s;
    QTest::newRow("hot light") << 0xFF00001Au << u"clHotLight"_s;
    QTest::newRow("last system colour") << 0xFF00001Eu << u"clMenuBar"_s;
    QTest::newRow("system index without name") << 0xFF000019u << u"$FF000019"_s;
    // Unnamed values print as "$" followed by eight upper-case hex digits, and such text reads
    // back to the same number. 0x000001FF differs from red by one bit and so gets no name.
    QTest::newRow("plain colour, upper-case hex") << 0x00ABCDEFu << u"$00ABCDEF"_s;
    QTest::newRow("near red") << 0x000001FFu << u"$000001FF"_s;
}

void TestVitrineData::colorTextsBothWays()
{
    QFETCH(quint32, color);
    QFETCH(QString, text);
    QCOMPARE(KzClassVitrineData::colorToText(color), text);
    QCOMPARE(KzClassVitrineData::textToColor(text), color);
}

void TestVitrineData::textToColor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("color");
    // Identifiers are matched regardless of case. Decimal text is read as a signed 32-bit int, so
    // "-1" becomes 0xFFFFFFFF while "4294967295" overflows and is refused. Hex after "$" may use
    // all 32 bits.
    QTest::newRow("identifier in other case") << u"CLred"_s << true << 0x0000FFu;
    QTest::newRow("system colour in lower case") << u"clbtnface"_s << true << 0xFF00000Fu;
    QTest::newRow("decimal") << u"255"_s << true << 0x0000FFu;
    QTest::newRow("negative decimal") << u"-1"_s << true << 0xFFFFFFFFu;
    QTest::newRow("hex, lower case digits") << u"$00ff0000"_s << true << 0xFF0000u;
    QTest::newRow("hex beyond the signed range") << u"$FFFFFFFF"_s << true << 0xFFFFFFFFu;
    QTest::newRow("German name") << u"Rot"_s << false << 0u;
    QTest::newRow("empty") << QString() << false << 0u;
    QTest::newRow("dollar alone") << u"$"_s << false << 0u;
    QTest::newRow("decimal beyond 32 bits") << u"4294967295"_s << false << 0u;
    QTest::newRow("fraction") << u"1.5"_s << false << 0u;
}

void TestVitrineData::textToColor()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(quint32, color);
    if (valid) {
        QCOMPARE(KzClassVitrineData::textToColor(text), color);
    } else {
        // Every unreadable text throws Zla::Exception instead of returning a value.
        QVERIFY_THROWS_EXCEPTION(Zla::Exception, KzClassVitrineData::textToColor(text));
    }
}

void TestVitrineData::positionLineColorText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("logged");
    const quint32 previous = 0x008000;
    QTest::newRow("identifier") << u"clBlue"_s << true << 0xFF0000u << QString() << false;
    QTest::newRow("red as number, no message") << u"$000000FF"_s << true << 0x0000FFu << QString() << false;
    // A black colour, whether written as a name, a decimal or hex, is replaced by red. The call
    // returns false and raises a warning that quotes the text as given.
    QTest::newRow("black becomes red") << u"clBlack"_s << false << 0x0000FFu << u"Die Farbe ist unbekannt [clBlack]"_s
                                       << false;
    QTest::newRow("0 becomes red") << u"0"_s << false << 0x0000FFu << u"Die Farbe ist unbekannt [0]"_s << false;
    QTest::newRow("$00000000 becomes red")
        << u"$00000000"_s << false << 0x0000FFu << u"Die Farbe ist unbekannt [$00000000]"_s << false;
    // An unreadable text raises no dialogue. It writes the method and the parse message to the
    // error log and keeps the previous 0x008000.
    QTest::newRow("unreadable: reported, colour kept") << u"Rot"_s << false << previous << QString() << true;
}

void TestVitrineData::positionLineColorText()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QFETCH(quint32, stored);
    QFETCH(QString, warning);
    QFETCH(bool, logged);
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    if (!warning.isEmpty()) {
        dialogue.expectMessage(Kind::Warning, warning);
    }
    KzClassVitrineData record(u"V"_s, true);
    // A non-default previous colour, so the unreadable row can show the value was kept.
    record.positionLineColor = 0x008000;
    QCOMPARE(record.SetPositionLineColor(text), result);
    QCOMPARE(record.positionLineColor, stored);
    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    const QByteArray log = sandbox.errorLogBytes();
    QCOMPARE(log.contains("Method:@KzClassVitrineData::SetPositionLineColor\r\n"), logged);
    QCOMPARE(log.contains("_Message:@'Rot' ist kein g\xFCltiger Integerwert\r\n"), logged);
}

void TestVitrineData::positionLineColorValue()
{
    ScriptedDialogue dialogue;
    KzClassVitrineData record(u"V"_s, true);
    QVERIFY(record.SetPositionLineColor(quint32(0x808000)));
    QCOMPARE(record.getPositionLineColorText(), u"clTeal"_s);
    dialogue.expectMessage(Kind::Warning, u"Es wurde keine Farbe gesetzt."_s);
    // Zero is refused with a different warning than the text setter gives, and the stored teal
    // stays.
    QVERIFY(!record.SetPositionLineColor(quint32(0)));
    QCOMPARE(record.positionLineColor, 0x808000u);
    QVERIFY(dialogue.done());
}

void TestVitrineData::calculateHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("referred");
    // The rows fit floor((height − 50) × 1065 / width). For 960 on 1050 that is 910 × 1065 / 1050
    // = 923.0, and for 1200 on 1050 it is 1150 × 1065 / 1050 = 1166.4, which gives 1166.
    QTest::newRow("960 on 1050: 923.0") << 960 << 1050 << 923;
    QTest::newRow("960 on 1065") << 960 << 1065 << 910;
    QTest::newRow("1200 on 1050: 1166.4") << 1200 << 1050 << 1166;
    // (40 − 50) × 1065 / 1050 = −10.14, and rounding down gives −11, where truncation would give
    // −10.
    QTest::newRow("below the margin: floor, not truncation") << 40 << 1050 << -11;
    QTest::newRow("the margin") << 50 << 1050 << 0;
    // A zero width yields 0 without any log entry, since the test below requires an empty error
    // log.
    QTest::newRow("width 0") << 960 << 0 << 0;
    QTest::newRow("negative width") << 960 << -1065 << -910;
}

void TestVitrineData::calculateHeight()
{
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, referred);
    Sandbox sandbox;
    KzClassVitrineData record(u"V"_s, true);
    QCOMPARE(record.CalculateHeight(height, width), referred);
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

void TestVitrineData::thresholdLookup_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("logged");

    // The result is the count whose following threshold lies above the height. 923 lies below
    // 1000, so it gets 2. 700 is not below 700, so it also gets 2. A height at or beyond the last
    // threshold has no count and gives −1.
    QTest::newRow("between the second and third") << TrainCounts << 923 << 2 << QString();
    QTest::newRow("below the first") << TrainCounts << 350 << 1 << QString();
    QTest::newRow("equal to the first") << TrainCounts << 400 << 1 << QString();
    QTest::newRow("equal to the second") << TrainCounts << 700 << 2 << QString();
    QTest::newRow("equal to the last") << TrainCounts << 1000 << -1 << QString();
    QTest::newRow("beyond the last") << TrainCounts << 5000 << -1 << QString();
    // A negative referred height still counts as below the first threshold and gives 1.
    QTest::newRow("negative referred height") << TrainCounts << -11 << 1 << QString();
    QTest::newRow("no table") << QByteArray() << 923 << -1 << QString();
    QTest::newRow("empty section") << QByteArray("[WIDTH_1065]\r\n") << 923 << -1 << QString();
    const QByteArray gap = "[WIDTH_1065]\r\n1=400\r\n2=700\r\n4=1000\r\n";
    // Key 3 is missing. At 500 the lookup stops at key 1 before reaching the gap. At 923 it needs
    // key 3, logs an empty value and returns −1.
    QTest::newRow("gap 1, 2, 4, not reached") << gap << 500 << 1 << QString();
    QTest::newRow("gap 1, 2, 4, reached") << gap << 923 << -1 << u"'' ist kein gültiger Integerwert"_s;
    QTest::newRow("value not a number") << QByteArray("[WIDTH_1065]\r\n1=400\r\n2=hoch\r\n") << 923 << -1
                                        << u"'hoch' ist kein gültiger Integerwert"_s;
    // A non-numeric key on the line before the matching one also makes the lookup fail with a log
    // entry, even though keys 1 to 3 are complete.
    QTest::newRow("key of the line before not a number")
        << QByteArray("[WIDTH_1065]\r\n1=400\r\nzwei=700\r\n2=700\r\n3=1000\r\n") << 923 << -1
        << u"'zwei' ist kein gültiger Integerwert"_s;
}

void TestVitrineData::thresholdLookup()
{
    QFETCH(QByteArray, table);
    QFETCH(int, height);
    QFETCH(int, count);
    QFETCH(QString, logged);
    Library library(table);
    KzClassVitrineData record(u"V"_s, true);
    QCOMPARE(record.getMaxTrainCountFromHeightAndWidth1065(height), count);
    if (logged.isEmpty()) {
        // The log bytes are passed as the failure message, so an unexpected entry shows up in the
        // test output.
        QVERIFY2(library.sandbox.errorLogPath().isEmpty(), library.sandbox.errorLogBytes().constData());
    } else {
        QVERIFY2(library.logged(logged), library.sandbox.errorLogBytes().constData());
        QVERIFY(library.sandbox.errorLogBytes().contains(
            "Method:@KzClassVitrineData::getMaxTrainCountFromHeightAndWidth1065\r\n"));
    }
}

void TestVitrineData::printMaxTrainCount()
{
    Library library;
    KzClassVitrineData record(u"V"_s, true);
    // 960 on 1050 refers to 923, which lies between 700 and 1000 in the WIDTH_1065 section, so the
    // count is 2.
    record.SetPrintHeight(960);
    record.SetPrintWidth(1050);
    QCOMPARE(record.getPrintMaxTrainCount(), 2); // referred 923
    QCOMPARE(record.getPrintMaxTrainCountText(), u"2"_s);
    QCOMPARE(record.GetMaxPrintTrainCountFromHightAndWidth(1200, 1050), -1); // referred 1166
    QCOMPARE(record.GetMaxPrintTrainCountFromHightAndWidth(40, 1050), 1); // referred -11
    QCOMPARE(record.getDimensionsOfWidth1065(), (QStringList {u"1=400"_s, u"2=700"_s, u"3=1000"_s}));
    // The section name is matched regardless of case here.
    QCOMPARE(record.getDimensionsOfWidth(u"width_1050"_s), (QStringList {u"1=960"_s, u"2=1200"_s, u"3=1440"_s}));
    QCOMPARE(record.getWorkingPathOf(u"Vitrines"_s), library.vitrines);
    QVERIFY(library.sandbox.errorLogPath().isEmpty());

    // A height that cannot be referred to the reference width is a failure, not the height 0.
    QCOMPARE(record.GetMaxPrintTrainCountFromHightAndWidth(2000000000, 1), -1);
    QCOMPARE(record.CalculateHeight(2000000000, 1), 0);
    QVERIFY(library.sandbox.errorLogBytes().contains("Method:@KzClassVitrineData::CalculateHeight\r\n"));
    QVERIFY(library.sandbox.errorLogBytes().contains(
        "Method:@KzClassVitrineData::GetMaxPrintTrainCountFromHightAndWidth\r\n"));
}

void TestVitrineData::printSizeLists_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QStringList>("widths");
    QTest::addColumn<QStringList>("heights");
    const QStringList exampleWidths {u"1050"_s, u"1065"_s};
    QTest::newRow("1050") << PrintSizes << u"1050"_s << exampleWidths << QStringList {u"960"_s, u"1200"_s, u"1440"_s};
    QTest::newRow("1065") << PrintSizes << u"1065"_s << exampleWidths << QStringList {u"960"_s, u"1200"_s};
    QTest::newRow("unknown width") << PrintSizes << u"1100"_s << exampleWidths << QStringList();
    // Sections and values come back in file order, and keys are not sorted.
    QTest::newRow("file order, not sorted")
        << QByteArray("[1065]\r\nb=1200\r\na=960\r\n[1050]\r\n1=960\r\n") << u"1065"_s
        << QStringList {u"1065"_s, u"1050"_s} << QStringList {u"1200"_s, u"960"_s};
    // Values are looked up by key, so the repeated key 1 returns its first value, 960, for both
    // lines.
    QTest::newRow("repeated key gives its first value twice")
        << QByteArray("[1050]\r\n1=960\r\n1=1000\r\n2=1200\r\n") << u"1050"_s << QStringList {u"1050"_s}
        << QStringList {u"960"_s, u"960"_s, u"1200"_s};
    QTest::newRow("no table") << QByteArray() << u"1050"_s << QStringList() << QStringList();
}

void TestVitrineData::printSizeLists()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, width);
    QFETCH(QStringList, widths);
    QFETCH(QStringList, heights);
    Library library(TrainCounts, table);
    KzClassVitrineData record(u"V"_s, true);
    // A second pass would show duplicated entries if the member lists were appended to instead of
    // replaced.
    for (int pass = 0; pass < 2; ++pass) { // each call fills the list anew
        QCOMPARE(record.GetDimensionsOfPrintWidth(), widths);
        QCOMPARE(record.printWidths, widths);
        QCOMPARE(record.GetDimensionsOfPrintHeight(width), heights);
        QCOMPARE(record.printHeights, heights);
    }
    QVERIFY(library.sandbox.errorLogPath().isEmpty());
}

void TestVitrineData::withoutLibraryNothingIsRead()
{
    Sandbox sandbox; // no settings: no library
    ScriptedDialogue dialogue;
    // Tables in the current folder must not stand in for the library's.
    const QString current = QDir::currentPath();
    // Complete tables sit in the current folder, so any fallback to relative paths would produce
    // non-empty results.
    Sandbox::writeFile(sandbox.path(u"cwd/TableOfVitrineDimensions.INI"_s), TrainCounts);
    Sandbox::writeFile(sandbox.path(u"cwd/TableOfVitrinePrintDimensions.INI"_s), PrintSizes);
    QVERIFY(QDir::setCurrent(sandbox.path(u"cwd"_s)));
    KzClassVitrineData record(u"V"_s, true);
    const QStringList widths = record.GetDimensionsOfPrintWidth();
    const QStringList heights = record.GetDimensionsOfPrintHeight(u"1050"_s);
    const int count = record.getMaxTrainCountFromHeightAndWidth1065(923);
    const QString folder = record.getWorkingPathOf(u"Vitrines"_s);
    // The current folder is restored before any comparison, because a failing QCOMPARE returns at
    // once and would leave it changed for later tests.
    QDir::setCurrent(current);

    QCOMPARE(widths, QStringList());
    QCOMPARE(heights, QStringList());
    QCOMPARE(count, -1);
    QCOMPARE(folder, QString());
    // With no settings the folder is empty, so the log quotes an empty name between the brackets.
    QVERIFY(sandbox.errorLogBytes().contains("_Message:@Verzeichnis ist nicht vorhanden []\r\n"));
    QVERIFY(sandbox.errorLogBytes().contains("Method:@KzClassVitrineData::getWorkingPathOf\r\n"));
    // Only the two tables written above remain, so the record created no file in the current
    // folder.
    QCOMPARE(QDir(sandbox.path(u"cwd"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList {u"TableOfVitrineDimensions.INI"_s, u"TableOfVitrinePrintDimensions.INI"_s}));
}

QTEST_GUILESS_MAIN(TestVitrineData)
#include "tst_ClassVitrineData.moc"
