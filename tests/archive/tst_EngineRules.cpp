/*
 * Checks the archive engine's name and header rules directly, without packing a library.
 * NameRules::pathOf turns a raw entry name into a relative path or a fault, and NameRules::isUtf8
 * judges byte strings. NameRules::Spellings refuses a name that clashes with one added before it.
 * The header tests build a small archive by hand from ArchiveHeaders' local headers, central
 * headers and end record, and save it in a Sandbox. They then read the central directory back
 * through RawArchiveFile and ArchiveHeaders::central; QtTest feeds each slot the rows of the _data
 * slot of the same name.
 */
#include "archive/engine/ArchiveHeaders.h"
#include "archive/engine/NameRules.h"
#include "platform/Exception.h"
#include "support/Sandbox.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The engine's pieces that have rules of their own, tested directly: which names may become files, and headers
// read back as they were written.
class TestEngineRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void entryPaths_data();
    void entryPaths();
    void utf8_data();
    void utf8();
    void spellings_data();
    void spellings();
    void headersReadBackAsWritten_data();
    void headersReadBackAsWritten();
    void cutDirectoryIsRefused();
};

void TestEngineRules::entryPaths_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("path"); // where the entry lands, when it may
    // A refused name is one whose result carries a non-empty fault; its path column stays empty
    // and is never compared.
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << QByteArray("lok.eps") << u"lok.eps"_s << false;
    QTest::newRow("below a category") << QByteArray("TractionUnits/BR 101/lok.eps") << u"TractionUnits/BR 101/lok.eps"_s
                                      << false;
    // The expected path has forward slashes only, so a backslash in the stored name must act as a
    // separator, not as a character of the name.
    QTest::newRow("backslash separates") << QByteArray("Waggons\\IC\\wagen.eps") << u"Waggons/IC/wagen.eps"_s << false;
    QTest::newRow("umlaut") << QByteArray("Gr\xC3\xB6\xC3\x9F"
                                          "e.eps")
                            << u"Größe.eps"_s << false;
    QTest::newRow("up and out") << QByteArray("../x.eps") << QString() << true;
    // The first step stays inside the root and only the second .. climbs out, yet the whole name
    // must still be refused.
    QTest::newRow("up in the middle") << QByteArray("a/../../x.eps") << QString() << true;
    QTest::newRow("absolute") << QByteArray("/etc/x.eps") << QString() << true;
    QTest::newRow("drive") << QByteArray("C:/x.eps") << QString() << true;
    // A device name must be refused below a category and with an extension attached, not only on
    // its own.
    QTest::newRow("device name") << QByteArray("Waggons/CON.eps") << QString() << true;
    QTest::newRow("device name with a superscript port") << QByteArray("COM\xC2\xB9.eps") << QString() << true;
    // Names ending in a dot or a blank are refused outright rather than trimmed, so their path
    // column is empty.
    QTest::newRow("trailing dot") << QByteArray("Waggons/lok.") << QString() << true;
    QTest::newRow("trailing blank") << QByteArray("Waggons/lok ") << QString() << true;
    QTest::newRow("reserved character") << QByteArray("a|b.eps") << QString() << true;
}

void TestEngineRules::entryPaths()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, path);
    QFETCH(bool, refused);
    const NameRules::Path result = NameRules::pathOf(name);
    // Only whether a fault is present decides refusal; its wording is never checked.
    QCOMPARE(!result.fault.isEmpty(), refused);
    if (!refused) {
        QCOMPARE(result.path, path);
    }
}

void TestEngineRules::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("abc") << true;
    QTest::newRow("two bytes") << QByteArray("\xC3\xB6") << true;
    // Paired with the row beyond U+10FFFF: this last valid four-byte sequence must pass and the
    // next one above it must fail, so the upper bound is checked from both sides.
    QTest::newRow("four bytes, the last plane") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    // A lead byte whose continuation is missing at the very end of the input must fail rather than
    // be read past.
    QTest::newRow("cut off") << QByteArray("a\xC3") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    // Single-byte umlauts must be refused, so names written in an older code page are told apart
    // from UTF-8 ones.
    QTest::newRow("Windows-1252") << QByteArray("Gr\xF6\xDF"
                                                "e")
                                  << false;
}

void TestEngineRules::utf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(NameRules::isUtf8(bytes), valid);
}

namespace {

// A name the archive holds, as a file or as a folder.
struct HeldName
{
    QString name;
    // True for a file, false for a folder; Spellings::add takes it as its second argument.
    bool file;
};
using HeldNames = QList<HeldName>;

// Shorthands so each row reads as a sequence of files and folders.
HeldName file(const QString& name)
{
    return {name, true};
}

HeldName folder(const QString& name)
{
    return {name, false};
}

} // namespace

// QTest::addColumn needs HeldNames registered with Qt's meta-type system.
Q_DECLARE_METATYPE(HeldNames)

void TestEngineRules::spellings_data()
{
    QTest::addColumn<HeldNames>("names");
    QTest::addColumn<bool>("refused"); // the last one
    // The same name twice in the same case is no clash, so a repeated entry is accepted.
    QTest::newRow("the same file twice") << HeldNames {file(u"a/b.eps"_s), file(u"a/b.eps"_s)} << false;
    QTest::newRow("a file in other case") << HeldNames {file(u"a/b.eps"_s), file(u"a/B.EPS"_s)} << true;
    QTest::newRow("a folder in other case") << HeldNames {file(u"Waggons/x.eps"_s), file(u"waggons/y.eps"_s)} << true;
    // a became a folder through a/b.eps, so a file named a is refused; the next row checks the
    // same clash in the other order.
    QTest::newRow("a file where a folder is") << HeldNames {file(u"a/b.eps"_s), file(u"a"_s)} << true;
    QTest::newRow("a folder where a file is") << HeldNames {file(u"a"_s), file(u"a/b.eps"_s)} << true;
    // A folder added on its own and then a file below it do not clash.
    QTest::newRow("other names") << HeldNames {file(u"a/b.eps"_s), folder(u"c"_s), file(u"c/d.eps"_s)} << false;
}

void TestEngineRules::spellings()
{
    QFETCH(HeldNames, names);
    QFETCH(bool, refused);
    NameRules::Spellings spellings;
    QString fault;
    for (const HeldName& held : names) {
        fault = spellings.add(held.name, held.file);
        // Compared by address, not by value, so that in the row with two equal names only the
        // second add is the one allowed to fail.
        if (&held != &names.last()) {
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
    }
    // fault now holds the result of the last add only.
    QCOMPARE(!fault.isEmpty(), refused);
}

void TestEngineRules::headersReadBackAsWritten_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<quint16>("method");
    QTest::addColumn<qint64>("size");
    QTest::newRow("stored") << QByteArray("a.eps") << quint16(ArchiveHeaders::EncryptedFlag) << ArchiveHeaders::Stored
                            << qint64(100);
    QTest::newRow("deflated, UTF-8 name") << QByteArray("Gr\xC3\xB6\xC3\x9F"
                                                        "e.eps")
                                          << quint16(ArchiveHeaders::EncryptedFlag | ArchiveHeaders::Utf8Flag)
                                          << ArchiveHeaders::Deflated << qint64(5000);
    QTest::newRow("empty") << QByteArray("leer.txt") << quint16(ArchiveHeaders::EncryptedFlag) << ArchiveHeaders::Stored
                           << qint64(0);
}

// Two entries written with the engine's own headers, and the central directory read back: every field as written,
// the record checksum among them.
void TestEngineRules::headersReadBackAsWritten()
{
    QFETCH(QByteArray, name);
    QFETCH(quint16, flags);
    QFETCH(quint16, method);
    QFETCH(qint64, size);
    // Both entries share one DOS time and date from a fixed time_t, so read-back compares the
    // converted pair, not the conversion itself.
    const auto [time, date] = ArchiveHeaders::dosTime(std::time_t(1425546764));
    QByteArray file;
    QList<ArchiveHeaders::Entry> entries;
    // A second entry follows, so the reader must step past the first central header and meet a
    // local offset other than zero.
    for (const QByteArray& entryName : {name, QByteArray("zweite.eps")}) {
        // localOffset is file.size() before this entry's header is appended, so the first entry is
        // at 0. compressedSize is size + 12: every row sets EncryptedFlag, and traditional ZIP
        // encryption puts a 12-byte header before the data, so even the empty row has 12 data
        // bytes.
        ArchiveHeaders::Entry entry {entryName,
                                     flags,
                                     method,
                                     0x12345678u,
                                     size + 12,
                                     size,
                                     time,
                                     date,
                                     ArchiveHeaders::field(0x7075, QByteArray("\x01xxxx", 5)),
                                     file.size(),
                                     ArchiveHeaders::recordCrcField(0xCAFEF00Du)};
        file += ArchiveHeaders::localHeader(entry) + QByteArray(entry.compressedSize, 'd');
        entries << entry;
    }
    const qint64 directoryOffset = file.size();
    QByteArray directory;
    for (const ArchiveHeaders::Entry& entry : entries) {
        directory += ArchiveHeaders::centralHeader(entry);
    }
    // The end record gets the entry count, the offset where the directory starts and its length;
    // the reader finds the directory through these alone.
    file += directory + ArchiveHeaders::end(entries.size(), directoryOffset, directory.size());
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"a.ZIP"_s), file);

    RawArchiveFile archive(sandbox.path(u"a.ZIP"_s));
    const QList<ArchiveHeaders::Header> headers = ArchiveHeaders::central(archive);
    QCOMPARE(headers.size(), entries.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const ArchiveHeaders::Header& header = headers[i];
        const ArchiveHeaders::Entry& entry = entries[i];
        QCOMPARE(header.name, entry.name);
        QCOMPARE(header.flags, entry.flags);
        QCOMPARE(header.method, entry.method);
        QCOMPARE(header.crc, entry.crc);
        QCOMPARE(header.size, entry.size);
        QCOMPARE(header.compressedSize, entry.compressedSize);
        QCOMPARE(header.localOffset, entry.localOffset);
        QCOMPARE(header.dosTime, entry.dosTime);
        QCOMPARE(header.dosDate, entry.dosDate);
        // The record checksum is read back through its own accessor on the parsed header, not
        // compared as raw extra bytes.
        QCOMPARE(ArchiveHeaders::recordCrc(header), std::optional<quint32>(0xCAFEF00Du));
        // findField returns a negative index when no field with this id is present.
        const qsizetype unicode = ArchiveHeaders::findField(header.extra, 0x7075);
        QVERIFY(unicode >= 0);
        QCOMPARE(ArchiveHeaders::fieldContent(header.extra, unicode), QByteArray("\x01xxxx", 5));
    }
}

void TestEngineRules::cutDirectoryIsRefused()
{
    // One stored entry with a five-byte name and 12 data bytes. The 30 + 5 + 12 passed to end() is
    // where its central header starts: a 30-byte local header, the name, then the data.
    ArchiveHeaders::Entry entry {"a.eps", ArchiveHeaders::EncryptedFlag, ArchiveHeaders::Stored, 1, 12, 0, 0, 0, {}, 0,
                                 {}};
    const QByteArray directory = ArchiveHeaders::centralHeader(entry);
    const QByteArray whole = ArchiveHeaders::localHeader(entry) + QByteArray(12, 'd') + directory
        + ArchiveHeaders::end(1, 30 + 5 + 12, directory.size());
    Sandbox sandbox;
    // The end record names a directory that runs past the end of what is left.
    Sandbox::writeFile(sandbox.path(u"cut.ZIP"_s), whole.left(30 + 5 + 12 + 10) + whole.right(22));
    // The file keeps the entry and the first 10 bytes of its central header, then the last 22
    // bytes, the end record. That record still claims the whole header's size, so central must
    // throw rather than read bytes that are gone.
    RawArchiveFile archive(sandbox.path(u"cut.ZIP"_s));
    QVERIFY_THROWS_EXCEPTION(Zla::Exception, ArchiveHeaders::central(archive));
}

QTEST_GUILESS_MAIN(TestEngineRules)
#include "tst_EngineRules.moc"
