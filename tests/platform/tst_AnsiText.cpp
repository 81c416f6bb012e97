/*
 * Checks the conversions between Windows-1252 bytes and text and the line helpers built on them.
 * Decoding and encoding must undo each other for every byte, and a character with no Windows-1252
 * byte becomes one question mark. splitLines, writeLines and readLines must agree on CR LF files.
 */
#include "platform/AnsiText.h"
#include "support/Sandbox.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestAnsiText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteRoundTrips();
    void characters_data();
    void characters();
    void lines();
};

void TestAnsiText::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all += char(b);
    }
    // Each of the 256 bytes must become exactly one character, so the size check catches a byte
    // that was dropped or expanded.
    const QString text = AnsiText::decode(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(AnsiText::encode(text), all);
    QCOMPARE(text.at(0x81), QChar(0x81)); // undefined in Windows-1252
}

void TestAnsiText::characters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("umlauts and sharp s") << u"ÄÖÜäöüß"_s << QByteArray("\xC4\xD6\xDC\xE4\xF6\xFC\xDF");
    QTest::newRow("euro and quotes") << u"€„“–"_s << QByteArray("\x80\x84\x93\x96");
    QTest::newRow("no Windows-1252 byte") << u"Ωx"_s << QByteArray("?x");
    QTest::newRow("outside the BMP is one character") << u"a😀b"_s << QByteArray("a?b");
}

void TestAnsiText::characters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(AnsiText::encode(text), bytes);
    // A question mark stands for a lost character, so those rows could not decode back to their
    // text; only lossless rows are checked both ways.
    if (!bytes.contains('?')) {
        QCOMPARE(AnsiText::decode(bytes), text);
    }
}

void TestAnsiText::lines()
{
    // CR LF, LF and a lone CR each end a line, and the final line end adds no empty line after
    // "d".
    QCOMPARE(AnsiText::splitLines(u"a\r\nb\nc\rd\r\n"_s), (QStringList {u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
    QCOMPARE(AnsiText::splitLines(u"a\r\n\r\nb"_s), (QStringList {u"a"_s, QString(), u"b"_s}));
    QCOMPARE(AnsiText::splitLines(QString()), QStringList());

    Sandbox sandbox;
    const QString file = sandbox.path(u"lines.txt"_s);
    AnsiText::writeLines(file, {u"Grüße"_s, QString(), u"Ende"_s});
    QCOMPARE(Sandbox::readFile(file),
             QByteArray("Gr\xFC\xDF"
                        "e\r\n\r\nEnde\r\n")); // no byte-order mark
    // Reading the file back gives the three lines again, the empty middle one included.
    QCOMPARE(AnsiText::readLines(file), (QStringList {u"Grüße"_s, QString(), u"Ende"_s}));
    QVERIFY_THROWS_EXCEPTION(std::exception, AnsiText::readLines(sandbox.path(u"missing.txt"_s)));
}

QTEST_GUILESS_MAIN(TestAnsiText)
#include "tst_AnsiText.moc"
