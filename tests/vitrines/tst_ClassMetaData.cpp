#include "core/ClassSysEdit.h"
#include "platform/AnsiText.h"
#include "platform/Exception.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"
#include "vitrines/ClassEditMetaData.h"
#include "vitrines/ClassVitrineData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = Dialogue::Kind;

const QByteArray TrainCounts = "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n3=1440\r\n"
                               "[WIDTH_1065]\r\n1=400\r\n2=700\r\n3=1000\r\n";

// A library opened for the run; the catalogue and the tables lie in its "Vitrines" folder.
struct Library
{
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    QString vitrines;

    Library()
    {
        sandbox.writeSettings();
        vitrines = KzSysEdit::getInstance()->getWorkingPathOfVitrines();
    }

    QString catalogueFile() const { return vitrines + u"Vitrines.INI"_s; }
    QByteArray catalogue() const { return Sandbox::readFile(catalogueFile()); }
    QByteArray log() const { return sandbox.errorLogBytes(); }
    bool logged(const QString& message) const
    {
        return log().contains("_Message:@" + AnsiText::encode(message) + "\r\n");
    }
};

// Files in the current folder must never stand in for the library's.
struct CurrentFolder
{
    explicit CurrentFolder(const QString& folder) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(previous); }
    const QString previous = QDir::currentPath();
};

QString refusal(const QString& name)
{
    return u"Der Name ist als Vitrinen-Typ nicht zulässig [%1]"_s.arg(name);
}

} // namespace

class TestMetaData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addVitrineType_data();
    void addVitrineType();
    void existingTypeInOtherCase();
    void nothingChangesOnceTheLockIsTakenOver();
    void wholeSequenceAsTheProfileApiWritesIt();
    void savedValues_data();
    void savedValues();
    void readingType_data();
    void readingType();
    void indexRebuild_data();
    void indexRebuild();
    void missingActiveReadsActiveButIsListedInactive();
    void catalogueInOtherCase();
    void withoutLibraryNothingIsReadOrWritten();
    void catalogueInAnotherEncodingIsNeverWritten_data();
    void catalogueInAnotherEncodingIsNeverWritten();
    void exactLookup_data();
    void exactLookup();
    void replacedTableCountsAtOnce();
};

void TestMetaData::addVitrineType_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("result");
    // Why the name is refused, as the error log has it and the window shows it.
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QByteArray>("file"); // null: no file written
    const QString lineBreak
        = u"Der Name enthält einen Zeilenumbruch oder Tabulator und ist als Vitrinen-Typ nicht zulässig [%1]"_s;

    QTest::newRow("blanks around the name") << u"  Vitrine C  "_s << true << QString()
                                            << QByteArray("[Vitrine C]\r\nactive=0\r\n"
                                                          "[INACTIVE_VITRINES]\r\n0=Vitrine C\r\n");
    QTest::newRow("Windows-1252") << u"Vitrine Süd"_s << true << QString()
                                  << QByteArray("[Vitrine S\xFC"
                                                "d]\r\nactive=0\r\n[INACTIVE_VITRINES]\r\n0=Vitrine S\xFC"
                                                "d\r\n");
    QTest::newRow("opening bracket inside") << u"Vitrine [C"_s << true << QString()
                                            << QByteArray("[Vitrine [C]\r\nactive=0\r\n"
                                                          "[INACTIVE_VITRINES]\r\n0=Vitrine [C\r\n");
    QTest::newRow("empty") << QString() << false << u"Der Name des Vitrinen-Typs ist leer"_s << QByteArray();
    QTest::newRow("blanks only") << u"   "_s << false << u"Der Name des Vitrinen-Typs ist leer"_s << QByteArray();
    QTest::newRow("closing bracket") << u"Vitrine ]C"_s << false << refusal(u"Vitrine ]C"_s) << QByteArray();
    QTest::newRow("line feed") << u"Vitrine\nC"_s << false << lineBreak.arg(u"Vitrine\\nC"_s) << QByteArray();
    QTest::newRow("carriage return") << u"Vitrine\rC"_s << false << lineBreak.arg(u"Vitrine\\rC"_s) << QByteArray();
    QTest::newRow("tab") << u"Vitrine\tC"_s << false << lineBreak.arg(u"Vitrine\\tC"_s) << QByteArray();
    QTest::newRow("opening bracket first") << u" [Vitrine"_s << false << refusal(u"[Vitrine"_s) << QByteArray();
    QTest::newRow("comment mark first") << u" ;Vitrine"_s << false << refusal(u";Vitrine"_s) << QByteArray();
    QTest::newRow("an index section") << u"active_vitrines"_s << false << refusal(u"active_vitrines"_s) << QByteArray();
    QTest::newRow("not in Windows-1252") << u"Vitrine Ω"_s << false << refusal(u"Vitrine Ω"_s) << QByteArray();
    QTest::newRow("in quotes") << u"\"Vitrine\""_s << false << refusal(u"\"Vitrine\""_s) << QByteArray();
}

void TestMetaData::addVitrineType()
{
    QFETCH(QString, typed);
    QFETCH(bool, result);
    QFETCH(QString, warning);
    QFETCH(QByteArray, file);
    Library library;
    KzClassEditMetaData catalogue;
    QCOMPARE(catalogue.AddVitrineType(typed), result);
    QVERIFY2(library.dialogue.done(), qPrintable(library.dialogue.pending()));
    QCOMPARE(QFileInfo::exists(library.catalogueFile()), !file.isNull());
    QCOMPARE(library.catalogue(), file);
    if (warning.isEmpty()) {
        QVERIFY2(library.sandbox.errorLogPath().isEmpty(), library.log().constData());
    } else {
        QVERIFY2(library.log().contains("_Message:@" + AnsiText::encode(warning) + "\r\n"), library.log().constData());
    }
}

void TestMetaData::existingTypeInOtherCase()
{
    Library library;
    Sandbox::writeFile(library.catalogueFile(), "[Vitrine C]\r\nactive=1\r\n[Leer]\r\n");
    KzClassEditMetaData catalogue;
    QVERIFY(!catalogue.AddVitrineType(u"vitrine c"_s));
    QCOMPARE(library.catalogue(), QByteArray("[Vitrine C]\r\nactive=1\r\n[Leer]\r\n"));

    // A section without keys does not count as a type.
    QVERIFY(catalogue.AddVitrineType(u"leer"_s));
    QCOMPARE(library.catalogue(),
             QByteArray("[Vitrine C]\r\nactive=1\r\n[Leer]\r\nactive=0\r\n"
                        "[ACTIVE_VITRINES]\r\n0=Vitrine C\r\n[INACTIVE_VITRINES]\r\n0=Leer\r\n"));
    QCOMPARE(catalogue.getActiveVitrineTyps(), QStringList {u"0=Vitrine C"_s});
    QCOMPARE(catalogue.getInactiveVitrineTyps(), QStringList {u"0=Leer"_s});
}

// The new holder of the library packs this catalogue: a run that lost the lock leaves it alone.
void TestMetaData::nothingChangesOnceTheLockIsTakenOver()
{
    Library library;
    Sandbox::writeFile(library.catalogueFile(), "[Vitrine C]\r\nactive=1\r\n");
    KzClassEditMetaData catalogue;
    const QString lock = library.sandbox.backup() + u"ZLA-Manager.lock"_s;
    Sandbox::writeFile(lock, Sandbox::readFile(lock).replace("token=", "token=0"));
    QVERIFY(!catalogue.AddVitrineType(u"Vitrine D"_s));
    QCOMPARE(library.catalogue(), QByteArray("[Vitrine C]\r\nactive=1\r\n"));
    QVERIFY(library.log().contains("Die Bibliothek wurde \xFC"
                                   "bernommen von "));
}

void TestMetaData::wholeSequenceAsTheProfileApiWritesIt()
{
    Library library;
    KzClassEditMetaData catalogue;
    const QByteArray typeA = "[Vitrine A]\r\nactive=1\r\nheigh=1200\r\nwidth=1050\r\nstyle=Doppelvitrine\r\n"
                             "illuminated=1\r\nline_with=3\r\nline_color=clBlue\r\n";
    const QByteArray typeB = "[Glaskasten S\xFC"
                             "d]\r\nactive=0\r\nheigh=960\r\nwidth=1050\r\nstyle=Einfachvitrine\r\n"
                             "illuminated=0\r\nline_with=2\r\nline_color=clRed\r\n";

    QVERIFY(catalogue.AddVitrineType(u" Vitrine A"_s));
    QCOMPARE(library.catalogue(), QByteArray("[Vitrine A]\r\nactive=0\r\n[INACTIVE_VITRINES]\r\n0=Vitrine A\r\n"));

    auto a = catalogue.GetVitrineTypData(u"Vitrine A"_s);
    QVERIFY(a && !a->active);
    a->SetActive(true);
    a->SetPrintHeight(1200);
    a->SetVitrineStyle(u"Doppelvitrine"_s);
    a->SetIlluminated(true);
    a->SetPositionLineWidth(3);
    a->SetPositionLineColor(u"clBlue"_s);
    QVERIFY(catalogue.SaveVitrineType(*a));
    QCOMPARE(library.catalogue(), typeA + "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n");

    QVERIFY(catalogue.AddVitrineType(u"Glaskasten Süd"_s));
    QCOMPARE(library.catalogue(),
             typeA
                 + "[Glaskasten S\xFC"
                   "d]\r\nactive=0\r\n[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n"
                   "[INACTIVE_VITRINES]\r\n0=Glaskasten S\xFC"
                   "d\r\n");

    const auto b = catalogue.GetVitrineTypData(u"Glaskasten Süd"_s);
    QVERIFY(catalogue.SaveVitrineType(*b));
    QCOMPARE(library.catalogue(),
             typeA + typeB
                 + "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n[INACTIVE_VITRINES]\r\n0=Glaskasten S\xFC"
                   "d\r\n");

    // Deleting the only active type leaves no empty index section behind.
    catalogue.DeleteVitrineType(u"Vitrine A"_s);
    QCOMPARE(library.catalogue(),
             typeB
                 + "[INACTIVE_VITRINES]\r\n0=Glaskasten S\xFC"
                   "d\r\n");

    // Deactivating: the type keeps its section and moves to the other index.
    b->SetActive(true);
    QVERIFY(catalogue.SaveVitrineType(*b));
    b->SetActive(false);
    QVERIFY(catalogue.SaveVitrineType(*b));
    QCOMPARE(library.catalogue(),
             typeB
                 + "[INACTIVE_VITRINES]\r\n0=Glaskasten S\xFC"
                   "d\r\n");

    catalogue.DeleteVitrineType(u"glaskasten süd"_s);
    QCOMPARE(library.catalogue(), QByteArray(""));
    QCOMPARE(catalogue.getInactiveVitrineTyps(), QStringList());
    QVERIFY2(library.sandbox.errorLogPath().isEmpty(), library.log().constData());
}

void TestMetaData::savedValues_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("style 3") << 3 << 0x0000FFu << QByteArray("style=Dreifachvitrine\r\nilluminated=0\r\n");
    QTest::newRow("style 0") << 0 << 0x0000FFu << QByteArray("style=Einfachvitrine\r\nilluminated=0\r\n");
    QTest::newRow("style 7") << 7 << 0x0000FFu << QByteArray("style=Einfachvitrine\r\nilluminated=0\r\n");
    QTest::newRow("colour without name") << 4 << 0x00123456u << QByteArray("line_color=$00123456\r\n");
}

void TestMetaData::savedValues()
{
    QFETCH(int, style);
    QFETCH(quint32, color);
    QFETCH(QByteArray, lines);
    Library library;
    KzClassEditMetaData catalogue;
    KzClassVitrineData record(u"Vitrine D"_s, true);
    record.setVitrineStyle(style);
    record.positionLineColor = color;
    record.SetPaperHeight(500, false); // the paper size is not stored
    QVERIFY(catalogue.SaveVitrineType(record));
    QVERIFY2(library.catalogue().contains(lines), library.catalogue().constData());
    QVERIFY(library.catalogue().startsWith("[Vitrine D]\r\nactive=1\r\nheigh=0\r\nwidth=0\r\n"));
}

void TestMetaData::readingType_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("paperWidth");
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("illuminated");
    QTest::addColumn<int>("lineWidth");
    QTest::addColumn<quint32>("color");
    QTest::addColumn<QString>("warning");

    QTest::newRow("every key") << QByteArray("active=0\r\nheigh=1200\r\nwidth=1065\r\nstyle=Vierfachvitrine\r\n"
                                             "illuminated=1\r\nline_with=4\r\nline_color=clNavy\r\n")
                               << false << 1200 << 1065 << 1065 << 4 << true << 4 << 0x800000u << QString();
    QTest::newRow("no keys: defaults, active")
        << QByteArray() << true << 960 << 1050 << 1050 << 1 << false << 2 << 0x0000FFu << QString();
    QTest::newRow("wider than the reference")
        << QByteArray("width=1200\r\n") << true << 960 << 1200 << 1065 << 1 << false << 2 << 0x0000FFu << QString();
    QTest::newRow("unreadable and hexadecimal numbers")
        << QByteArray("active=ja\r\nheigh=hoch\r\nwidth=$429\r\n") << true << 960 << 1065 << 1065 << 1 << false << 2
        << 0x0000FFu << QString();
    QTest::newRow("line width 7") << QByteArray("line_with=7\r\n") << true << 960 << 1050 << 1050 << 1 << false << 2
                                  << 0x0000FFu << u"Die Strichstärke muss zwischen 1 und 5 liegen"_s;
    QTest::newRow("black") << QByteArray("line_color=clBlack\r\n") << true << 960 << 1050 << 1050 << 1 << false << 2
                           << 0x0000FFu << u"Die Farbe ist unbekannt [clBlack]"_s;
    QTest::newRow("style in other case") << QByteArray("style=doppelvitrine\r\n") << true << 960 << 1050 << 1050 << 1
                                         << false << 2 << 0x0000FFu << QString();
}

void TestMetaData::readingType()
{
    QFETCH(QByteArray, section);
    QFETCH(bool, active);
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, paperWidth);
    QFETCH(int, style);
    QFETCH(bool, illuminated);
    QFETCH(int, lineWidth);
    QFETCH(quint32, color);
    QFETCH(QString, warning);
    Library library;
    Sandbox::writeFile(library.catalogueFile(), "[Andere]\r\nactive=0\r\n[Vitrine A]\r\n" + section);
    if (!warning.isEmpty()) {
        library.dialogue.expectMessage(Kind::Warning, warning);
    }
    KzClassMetaData catalogue;
    const auto record = catalogue.GetVitrineTypData(u"  vitrine a "_s);
    QVERIFY(record);
    QCOMPARE(record->name, u"vitrine a"_s);
    QCOMPARE(record->active, active);
    QCOMPARE(record->printHeight, height);
    QCOMPARE(record->paperHeight, height);
    QCOMPARE(record->printWidth, width);
    QCOMPARE(record->paperWidth, paperWidth);
    QCOMPARE(record->vitrineStyle, style);
    QCOMPARE(record->illuminated, illuminated);
    QCOMPARE(record->positionLineWidth, lineWidth);
    QCOMPARE(record->positionLineColor, color);
    QVERIFY2(library.dialogue.done(), qPrintable(library.dialogue.pending()));
    QVERIFY(!catalogue.GetVitrineTypData(u" "_s));
    QVERIFY2(library.sandbox.errorLogPath().isEmpty(), library.log().constData());
}

void TestMetaData::indexRebuild_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // once "Vitrine E" is added

    QTest::newRow("hand-written keys from 1, a type without \"active\"")
        << QByteArray("[Vitrine A]\r\nactive=1\r\n"
                      "[ACTIVE_VITRINES]\r\n1=Vitrine A\r\n2=Vitrine C\r\n"
                      "[Vitrine B]\r\nheigh=1000\r\n"
                      "[INACTIVE_VITRINES]\r\n3=Vitrine D\r\n"
                      "[Vitrine C]\r\nactive=1\r\n"
                      "[Vitrine D]\r\nactive=0\r\n")
        << QByteArray("[Vitrine A]\r\nactive=1\r\n"
                      "[Vitrine B]\r\nheigh=1000\r\n"
                      "[Vitrine C]\r\nactive=1\r\n"
                      "[Vitrine D]\r\nactive=0\r\n"
                      "[Vitrine E]\r\nactive=0\r\n"
                      "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n1=Vitrine C\r\n"
                      "[INACTIVE_VITRINES]\r\n0=Vitrine B\r\n1=Vitrine D\r\n2=Vitrine E\r\n");
    QTest::newRow("first type inactive: its index first")
        << QByteArray("[Vitrine B]\r\nactive=0\r\n[Vitrine A]\r\nactive=1\r\n")
        << QByteArray("[Vitrine B]\r\nactive=0\r\n[Vitrine A]\r\nactive=1\r\n[Vitrine E]\r\nactive=0\r\n"
                      "[INACTIVE_VITRINES]\r\n0=Vitrine B\r\n1=Vitrine E\r\n"
                      "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n");
    QTest::newRow("an index section twice, in other case")
        << QByteArray("[Vitrine A]\r\nactive=2\r\n[active_vitrines]\r\n0=Vitrine A\r\n"
                      "[ACTIVE_VITRINES]\r\n0=Alt\r\n")
        << QByteArray("[Vitrine A]\r\nactive=2\r\n[Vitrine E]\r\nactive=0\r\n"
                      "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n[INACTIVE_VITRINES]\r\n0=Vitrine E\r\n");
}

void TestMetaData::indexRebuild()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    Library library;
    Sandbox::writeFile(library.catalogueFile(), before);
    KzClassEditMetaData catalogue;
    QVERIFY(catalogue.AddVitrineType(u"Vitrine E"_s));
    QCOMPARE(library.catalogue(), after);
}

void TestMetaData::missingActiveReadsActiveButIsListedInactive()
{
    Library library;
    Sandbox::writeFile(library.catalogueFile(), "[Vitrine B]\r\nheigh=1000\r\n");
    KzClassEditMetaData catalogue;
    QVERIFY(catalogue.GetVitrineTypData(u"Vitrine B"_s)->active);
    catalogue.UpdateVitrineLists();
    QCOMPARE(catalogue.getActiveVitrineTyps(), QStringList());
    QCOMPARE(catalogue.getInactiveVitrineTyps(), QStringList {u"0=Vitrine B"_s});
    QVERIFY(catalogue.GetVitrineTypData(u"Vitrine B"_s)->active);
}

void TestMetaData::catalogueInOtherCase()
{
    Library library;
    Sandbox::writeFile(library.vitrines + u"vitrines.ini"_s, "[Vitrine A]\r\nactive=1\r\n");
    KzClassEditMetaData catalogue;
    QCOMPARE(catalogue.getVitrineTyps(u"vitrine a"_s), QStringList {u"active=1"_s});
    QVERIFY(catalogue.AddVitrineType(u"Vitrine B"_s));
    const QStringList files = QDir(library.vitrines).entryList(QDir::Files);
    QCOMPARE(files.size(), 1); // on Windows the name itself may change case when the file is replaced
    QCOMPARE(Sandbox::readFile(library.vitrines + files.first()),
             QByteArray("[Vitrine A]\r\nactive=1\r\n[Vitrine B]\r\nactive=0\r\n"
                        "[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n[INACTIVE_VITRINES]\r\n0=Vitrine B\r\n"));
}

void TestMetaData::withoutLibraryNothingIsReadOrWritten()
{
    Sandbox sandbox; // no settings: no library
    ScriptedDialogue dialogue;
    const QByteArray stray = "[Vitrine A]\r\nactive=0\r\nheigh=1200\r\n[ACTIVE_VITRINES]\r\n0=Vitrine A\r\n";
    Sandbox::writeFile(sandbox.path(u"cwd/Vitrines.INI"_s), stray);
    Sandbox::writeFile(sandbox.path(u"cwd/TableOfVitrineDimensions.INI"_s), TrainCounts);
    {
        const CurrentFolder current(sandbox.path(u"cwd"_s));
        QVERIFY(QFileInfo::exists(u"Vitrines.INI"_s));
        KzClassEditMetaData catalogue;
        QCOMPARE(catalogue.getActiveVitrineTyps(), QStringList());
        const auto record = catalogue.GetVitrineTypData(u"Vitrine A"_s);
        QVERIFY(record->active);
        QCOMPARE(record->printHeight, 960);
        QVERIFY(!catalogue.AddVitrineType(u"Vitrine B"_s));
        QVERIFY(!catalogue.SaveVitrineType(*record));
        QVERIFY_THROWS_EXCEPTION(Zla::Exception, catalogue.DeleteVitrineType(u"Vitrine A"_s));
        QVERIFY_THROWS_EXCEPTION(Zla::Exception, catalogue.UpdateVitrineLists());
        QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(1200, 1050), 0);
        QCOMPARE(catalogue.getDimensionsOfWidth1050(), QStringList());
    }
    QCOMPARE(Sandbox::readFile(sandbox.path(u"cwd/Vitrines.INI"_s)), stray);
    QCOMPARE(QDir(sandbox.path(u"cwd"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList {u"TableOfVitrineDimensions.INI"_s, u"Vitrines.INI"_s}));
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY(log.contains("Method:@KzClassEditMetaData::AddVitrineType\r\n"));
    QVERIFY(log.contains("Method:@KzClassEditMetaData::SaveVitrineType\r\n"));
    QVERIFY(log.contains("_Message:@Der Vitrinen-Katalog ist nicht verf\xFC"
                         "gbar [Vitrines.INI]\r\n"));
}

void TestMetaData::catalogueInAnotherEncodingIsNeverWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray catalogue = "[Alt]\r\nactive=1\r\n[ACTIVE_VITRINES]\r\n0=Alt\r\n";
    QByteArray utf16;
    for (const char c : catalogue) {
        utf16 += c;
        utf16 += '\0';
    }
    QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + catalogue;
    QTest::newRow("UTF-16 without mark") << utf16;
}

// Lines in Windows-1252 added to it would make it worse: every write is refused with the reason, and the file
// keeps every byte.
void TestMetaData::catalogueInAnotherEncodingIsNeverWritten()
{
    QFETCH(QByteArray, bytes);
    Library library;
    Sandbox::writeFile(library.catalogueFile(), bytes);
    KzClassEditMetaData catalogue;
    QVERIFY(!catalogue.catalogueFault().isEmpty());
    QVERIFY(!catalogue.AddVitrineType(u"Neu"_s));
    KzClassVitrineData record(u"Alt"_s, false);
    QVERIFY(!catalogue.SaveVitrineType(record));
    QVERIFY_THROWS_EXCEPTION(Zla::Exception, catalogue.DeleteVitrineType(u"Alt"_s));
    QVERIFY_THROWS_EXCEPTION(Zla::Exception, catalogue.UpdateVitrineLists());
    QCOMPARE(library.catalogue(), bytes);
    QVERIFY(library.logged(u"Der Vitrinen-Katalog wird nicht geändert. "_s + catalogue.catalogueFault()));
}

void TestMetaData::exactLookup_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("logged");

    const QString name = u"TableOfVitrineDimensions.INI"_s;
    QTest::newRow("1200 on 1050") << name << TrainCounts << 1200 << 1050 << 2 << QString();
    QTest::newRow("first line") << name << TrainCounts << 960 << 1050 << 1 << QString();
    QTest::newRow("last line") << name << TrainCounts << 1440 << 1050 << 3 << QString();
    QTest::newRow("between two values") << name << TrainCounts << 1000 << 1050 << 0 << QString();
    QTest::newRow("1065") << name << TrainCounts << 700 << 1065 << 2 << QString();
    QTest::newRow("width 1000") << name << TrainCounts << 960 << 1000 << 0
                                << u"Es sind nur die Breiten 1050 / 1065 zugelassen. Es wurde [ 1000 ] übergeben."_s;
    QTest::newRow("no table") << name << QByteArray() << 960 << 1050 << 0 << QString();
    QTest::newRow("table name in other case")
        << u"tableofvitrinedimensions.ini"_s << TrainCounts << 1200 << 1050 << 2 << QString();
    const QByteArray gap = "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n4=1440\r\n";
    QTest::newRow("gap 1, 2, 4, not reached") << name << gap << 1200 << 1050 << 2 << QString();
    QTest::newRow("gap 1, 2, 4, reached") << name << gap << 1440 << 1050 << 0 << u"'' ist kein gültiger Integerwert"_s;
    QTest::newRow("key not a number") << name << QByteArray("[WIDTH_1050]\r\n1=960\r\nx=1200\r\n2=1200\r\n") << 1200
                                      << 1050 << 0 << u"'x' ist kein gültiger Integerwert"_s;
}

void TestMetaData::exactLookup()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, table);
    QFETCH(int, height);
    QFETCH(int, width);
    QFETCH(int, count);
    QFETCH(QString, logged);
    Library library;
    if (!table.isNull()) {
        Sandbox::writeFile(library.vitrines + fileName, table);
    }
    KzClassMetaData catalogue;
    QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(height, width), count);
    if (logged.isEmpty()) {
        QVERIFY2(library.sandbox.errorLogPath().isEmpty(), library.log().constData());
    } else {
        QVERIFY2(library.logged(logged), library.log().constData());
        QVERIFY(library.log().contains("Method:@KzClassMetaData::GetMaxTrainCountFromHightAndWidth\r\n"));
    }
}

void TestMetaData::replacedTableCountsAtOnce()
{
    Library library;
    KzClassEditMetaData catalogue;
    KzClassVitrineData record(u"V"_s, true);
    QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(1200, 1050), 0);

    // Imported while the window is open, under a name in other case.
    const QString picked = library.sandbox.path(u"P/tableofvitrinedimensions.ini"_s);
    Sandbox::writeFile(picked, "[WIDTH_1050]\r\n1=960\r\n2=1200\r\n[WIDTH_1065]\r\n1=400\r\n2=700\r\n");
    QVERIFY(KzSysEdit::getInstance()->ImportDimensionsOfWidth(picked));
    const QString table = library.vitrines + u"tableofvitrinedimensions.ini"_s;
    QVERIFY(QFileInfo::exists(table));
    QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(1200, 1050), 2);
    QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(1000, 1050), 0);
    QCOMPARE(record.getMaxTrainCountFromHeightAndWidth1065(600), 1);

    // Replaced by a table of the same size: only the modification time tells.
    const QDateTime modified = QFileInfo(table).lastModified();
    const qint64 size = QFileInfo(table).size();
    Sandbox::writeFile(table, "[WIDTH_1050]\r\n1=900\r\n2=1000\r\n[WIDTH_1065]\r\n1=300\r\n2=500\r\n");
    QFile file(table);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified.addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    QCOMPARE(QFileInfo(table).size(), size);
    QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(1200, 1050), 0);
    QCOMPARE(catalogue.GetMaxTrainCountFromHightAndWidth(1000, 1050), 2);
    QCOMPARE(catalogue.getDimensionsOfWidth1065(), (QStringList {u"1=300"_s, u"2=500"_s}));
    QCOMPARE(record.getMaxTrainCountFromHeightAndWidth1065(600), -1);
    QVERIFY2(library.sandbox.errorLogPath().isEmpty(), library.log().constData());
}

QTEST_GUILESS_MAIN(TestMetaData)
#include "tst_ClassMetaData.moc"
