/*
 * Tests KzErrorManagement::ReportException and the KZ_REPORT macros, which write exception reports
 * to an error log named after the sandbox's start time. A new file begins with a header, and each
 * report adds a time line and "Key:@value" lines, all ending in CRLF. The tests cover the header
 * once per file, a new header after deletion, appending to a file that already exists, level 4
 * writing nothing, and falling back to the user's folder. When no folder at all can be written,
 * two warnings are shown once and the program goes on.
 */
#include "errors/ErrorManagement.h"
#include "errors/Reporting.h"
#include "platform/EnvironmentTesting.h"
#include "platform/Exception.h"
#include "platform/FileSystemTesting.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

// The header's separator is a row of 67 underscores.
const QByteArray Underscores(67, '_');
// Start stamp, version line, separator and a blank line; it is written once when the log file is
// created.
const QByteArray Header = "Start: 05.03.2015 09:12:44\r\n1.0.0.0\r\n" + Underscores + "\r\n\r\n";

// Appends CRLF after every line, the last one included, to match the log's line endings.
QByteArray lines(std::initializer_list<const char*> list)
{
    QByteArray bytes;
    for (const char* line : list) {
        bytes += QByteArray(line) + "\r\n";
    }
    return bytes;
}

// A reporting class as the program writes them; the report's line is noted on the line that reports.
// clang-format off
struct KzSysEdit
{
    static constexpr char ClassName[] = "KzSysEdit";
    int reportLine = 0;
    bool GetBackupPath()
    {
        try {
            throw Zla::Exception(u"Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]"_s);
        } catch (const std::exception& e) { reportLine = __LINE__; KZ_REPORT(e); }
        return false;
    }
    // A static report has no object, so its Class line is expected as "  -".
    static bool FromNowhere()
    {
        try {
            throw std::runtime_error("kaputt");
        } catch (const std::exception& e) { KZ_REPORT_STATIC(e); }
        return false;
    }
};
// clang-format on

} // namespace

class TestErrorManagement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entry_data();
    void entry();
    void twoFailuresOneHeader();
    void reportingHelperNamesMethodAndLine();
    void deletedLogGetsSecondHeader();
    void existingFileIsAppendedWithoutHeader();
    void levelFourWritesNothing();
    void unwritableLogFolderNeverEndsTheProgram_data();
    void unwritableLogFolderNeverEndsTheProgram();
};

void TestErrorManagement::entry_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("withException");
    QTest::addColumn<QString>("additional");
    QTest::addColumn<QByteArray>("expected");

    // The message's Ä is expected as the single byte 0xC4, so the log is written in a one-byte
    // encoding and not UTF-8.
    QTest::newRow("full entry") << u"KzMain"_s << true << u"unit: Code\\KOB_Manager\\ClassMainManager line: 167"_s
                                << lines({"Class:@KzMain", "Method:@KzMain::ExtractArchive",
                                          "Exception Class:@Exception",
                                          "_Message:@Archive nicht vorhanden [X:\\B\\\xC4.ZIP]",
                                          "_Additional Message:@unit: Code\\KOB_Manager\\ClassMainManager line: 167"});
    // An empty sender prints "  -", and an empty additional message leaves out its line.
    QTest::newRow("no sender, no additional message")
        << QString() << true << QString()
        << lines({"Class:@  -", "Method:@KzMain::ExtractArchive", "Exception Class:@Exception",
                  "_Message:@Archive nicht vorhanden [X:\\B\\\xC4.ZIP]"});
    // Without an exception a fixed message takes its place, and the class line still reads
    // Exception.
    QTest::newRow("no exception") << u"KzMain"_s << false << u"x"_s
                                  << lines({"Class:@KzMain", "Method:@KzMain::ExtractArchive",
                                            "Exception Class:@Exception",
                                            "_Message:@Exception nicht \xFC"
                                            "bergeben",
                                            "_Additional Message:@x"});
    // A multi-line additional message leaves its label line empty and puts each line below it.
    QTest::newRow("multi-line additional message")
        << u"KzMain"_s << true << u"erste\r\nzweite"_s
        << lines({"Class:@KzMain", "Method:@KzMain::ExtractArchive", "Exception Class:@Exception",
                  "_Message:@Archive nicht vorhanden [X:\\B\\\xC4.ZIP]", "_Additional Message:@", "erste", "zweite"});
}

void TestErrorManagement::entry()
{
    QFETCH(QString, sender);
    QFETCH(bool, withException);
    QFETCH(QString, additional);
    QFETCH(QByteArray, expected);
    Sandbox sandbox;
    const Zla::Exception failure(u"Archive nicht vorhanden [X:\\B\\Ä.ZIP]"_s);
    // Level 8 is written; levelFourWritesNothing shows that level 4 is not.
    KzErrorManagement::getInstance()->ReportException(sender, 8, withException ? &failure : nullptr,
                                                      u"KzMain::ExtractArchive"_s, additional);
    QCOMPARE(sandbox.errorLogPath(), sandbox.programFolder() + u"ERROR_2015-03-05_09-12-44.log"_s);
    // Each report opens with "HH:MM:SS: " and CRLF before its key lines.
    QCOMPARE(sandbox.errorLogBytes(), Header + "09:12:44: \r\n" + expected);
}

void TestErrorManagement::twoFailuresOneHeader()
{
    Sandbox sandbox;
    KzErrorManagement* manager = KzErrorManagement::getInstance();
    const Zla::Exception first(u"Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]"_s);
    manager->ReportException(u"KzSysEdit"_s, 8, &first, u"KzSysEdit::GetBackupPath"_s,
                             u"unit: Code\\KOB_Manager\\ClassSysEdit line: 292"_s);
    // The second report's stamp is the first one plus 18 s: 09:12:44 + 18 s = 09:13:02, written
    // below the same single header.
    sandbox.advance(18);
    const Zla::Exception second(u"Archive nicht vorhanden [X:\\Backup\\00000000000000000007.ZIP]"_s);
    manager->ReportException(u"KzMain"_s, 8, &second, u"KzMain::ExtractArchive"_s,
                             u"unit: Code\\KOB_Manager\\ClassMainManager line: 167"_s);
    QCOMPARE(
        sandbox.errorLogBytes(),
        Header
            + lines({"09:12:44: ", "Class:@KzSysEdit", "Method:@KzSysEdit::GetBackupPath", "Exception Class:@Exception",
                     "_Message:@Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]",
                     "_Additional Message:@unit: Code\\KOB_Manager\\ClassSysEdit line: 292",
                     "09:13:02: ", "Class:@KzMain", "Method:@KzMain::ExtractArchive", "Exception Class:@Exception",
                     "_Message:@Archive nicht vorhanden [X:\\Backup\\00000000000000000007.ZIP]",
                     "_Additional Message:@unit: Code\\KOB_Manager\\ClassMainManager line: 167"}));
}

void TestErrorManagement::reportingHelperNamesMethodAndLine()
{
    Sandbox sandbox;
    KzSysEdit sysEdit;
    QVERIFY(!sysEdit.GetBackupPath());
    QVERIFY(!KzSysEdit::FromNowhere());
    // The helper derives "unit:" from this source file's name and "line:" from where the report is
    // made.
    const QByteArray expected = Header
        + lines({"09:12:44: ", "Class:@KzSysEdit", "Method:@KzSysEdit::GetBackupPath", "Exception Class:@Exception",
                 "_Message:@Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]"})
        + "_Additional Message:@unit: Code\\KOB_Manager\\tst_ErrorManagement line: "
        + QByteArray::number(sysEdit.reportLine) + "\r\n"
        + lines({"09:12:44: ", "Class:@  -", "Method:@KzSysEdit::FromNowhere", "Exception Class:@std::runtime_error",
                 "_Message:@kaputt"});
    // Compared as a prefix only, so nothing after the static report's message line is fixed here.
    QVERIFY(sandbox.errorLogBytes().startsWith(expected));
}

void TestErrorManagement::deletedLogGetsSecondHeader()
{
    Sandbox sandbox;
    const Zla::Exception failure(u"eins"_s);
    KzErrorManagement::getInstance()->ReportException(u"A"_s, 8, &failure, u"A::f"_s, QString());
    const QByteArray firstWrite = sandbox.errorLogBytes();
    QVERIFY(QFile::remove(sandbox.errorLogPath()));
    // The removed log is recreated with a fresh header stamped at the time of the report, 60 s
    // later: 09:12:44 + 60 s = 09:13:44.
    sandbox.advance(60);
    const Zla::Exception again(u"zwei"_s);
    KzErrorManagement::getInstance()->ReportException(u"B"_s, 8, &again, u"B::g"_s, QString());
    QCOMPARE(sandbox.errorLogBytes(),
             firstWrite + "Start: 05.03.2015 09:13:44\r\n1.0.0.0\r\n" + Underscores + "\r\n\r\n"
                 + lines({"09:13:44: ", "Class:@B", "Method:@B::g", "Exception Class:@Exception", "_Message:@zwei"}));
}

void TestErrorManagement::existingFileIsAppendedWithoutHeader()
{
    Sandbox sandbox;
    const QString log = sandbox.programFolder() + u"ERROR_2015-03-05_09-12-44.log"_s;
    // A file of that name already exists, so the report is appended after its line and no header
    // is added.
    Sandbox::writeFile(log, "fremde Zeile\r\n");
    const Zla::Exception failure(u"eins"_s);
    KzErrorManagement::getInstance()->ReportException(u"A"_s, 8, &failure, u"A::f"_s, QString());
    QCOMPARE(Sandbox::readFile(log),
             "fremde Zeile\r\n"
                 + lines({"09:12:44: ", "Class:@A", "Method:@A::f", "Exception Class:@Exception", "_Message:@eins"}));
}

void TestErrorManagement::levelFourWritesNothing()
{
    Sandbox sandbox;
    const Zla::Exception failure(u"leise"_s);
    KzErrorManagement::getInstance()->ReportException(u"A"_s, 4, &failure, u"A::f"_s, QString());
    // An empty path shows that no log file was made at all.
    QVERIFY(sandbox.errorLogPath().isEmpty());
}

namespace {

// Which log folders are made unusable in each data row.
enum class Blocked { ProgramFolderMade, ProgramFolderWritten, Both };

} // namespace

void TestErrorManagement::unwritableLogFolderNeverEndsTheProgram_data()
{
    QTest::addColumn<Blocked>("blocked");
    QTest::newRow("the program folder cannot be made") << Blocked::ProgramFolderMade;
    QTest::newRow("the program folder cannot be written") << Blocked::ProgramFolderWritten;
    QTest::newRow("neither the program folder nor the user's") << Blocked::Both;
}

// An installed program's folder is not the user's to write: the log goes to the user's own folder. Where no log can
// be written at all, the user is told once, with the file and the reason, and the program goes on.
void TestErrorManagement::unwritableLogFolderNeverEndsTheProgram()
{
    QFETCH(Blocked, blocked);
    Sandbox sandbox;
    // A folder below a file can be neither found nor made.
    Sandbox::writeFile(sandbox.path(u"blocker"_s), "x");
    if (blocked == Blocked::ProgramFolderWritten) {
        // Here the folder exists, but every change inside it is refused.
        FileSystem::Testing::setBeforeChange(Sandbox::refuseChangesIn(sandbox.programFolder()));
    } else {
        Environment::Testing::setProgramFolder(sandbox.path(u"blocker/program"_s));
    }
    if (blocked == Blocked::Both) {
        // Both variables are redirected so the user's folder fails whichever of them the platform
        // reads.
        Environment::Testing::setVariable(u"XDG_CONFIG_HOME"_s, sandbox.path(u"blocker/user"_s));
        Environment::Testing::setVariable(u"APPDATA"_s, QDir::toNativeSeparators(sandbox.path(u"blocker/user"_s)));
    }
    ScriptedDialogue dialogue;
    if (blocked == Blocked::Both) {
        // Exactly two warnings, in this order: the log folder could not be made, then the write
        // failure with the file path and its reason.
        dialogue.expectMessage(Dialogue::Kind::Warning, u"Logverzeichnis konnte nicht erstellt werden."_s)
            .expectMessage(Dialogue::Kind::Warning,
                           u"Das Fehlerprotokoll konnte nicht geschrieben werden.\r\nDatei konnte nicht geschrieben "
                           "werden ["_s
                               + sandbox.path(u"blocker/program/ERROR_2015-03-05_09-12-44.log"_s) + u"] "_s
                               + Sandbox::pathThroughFileReason());
    }
    KzErrorManagement* manager = KzErrorManagement::getInstance();
    QVERIFY(manager);
    const Zla::Exception failure(u"eins"_s);
    manager->ReportException(u"A"_s, 8, &failure, u"A::f"_s, QString());
    // The second report must show no further dialog, so the user is told only once.
    manager->ReportException(u"A"_s, 8, &failure, u"A::g"_s, QString());

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(dialogue.shown().size(), blocked == Blocked::Both ? 2 : 0);
    if (blocked != Blocked::Both) {
        // Both reports fall back to the same log in the user's folder.
        QCOMPARE(sandbox.errorLogPath(), sandbox.userFolder() + u"ERROR_2015-03-05_09-12-44.log"_s);
        QVERIFY(sandbox.errorLogBytes().contains("Method:@A::f\r\n"));
        QVERIFY(sandbox.errorLogBytes().contains("Method:@A::g\r\n"));
    }
}

QTEST_GUILESS_MAIN(TestErrorManagement)
#include "tst_ErrorManagement.moc"
