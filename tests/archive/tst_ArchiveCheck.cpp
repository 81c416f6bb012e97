#include "ArchiveTesting.h"
#include "archive/ClassMainManager.h"
#include "archive/engine/ArchiveHeaders.h"
#include "archive/engine/EntryNames.h"
#include "platform/AnsiText.h"
#include "support/ArchiveFixtures.h"
#include "support/ProgressRecorder.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>
#include <functional>

using namespace Qt::Literals::StringLiterals;
using namespace Fixtures;
using namespace ArchiveTesting;

class TestArchiveCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(temporaryFolder.take()); }
    void damageIsFoundPerEntry_data();
    void damageIsFoundPerEntry();
    void checkSaysWhatTheUnpackDoes_data();
    void checkSaysWhatTheUnpackDoes();
    void severalArchivesAndCancel();

private:
    OwnTemporaryFolder temporaryFolder;
};

namespace {

const QString Deflated = u"Waggons/IC/wagen.eps"_s;
const QString Stored = u"TractionUnits/BR 101/BR101.bmp"_s;
const QString Small = u"Vitrines/Vitrines.INI"_s;
// Stored in code page 437 with a Unicode Path field beside it.
const QString Umlauts = u"Waggons/Großraum Ä/wagen.eps"_s;

// A library of every kind of entry: deflated, stored (nothing to gain), and small.
QString packedLibrary(const Sandbox& sandbox, const QString& name)
{
    const QString library = sandbox.path(u"library/"_s + name.chopped(4));
    QByteArray noise(20000, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    Sandbox::writeFile(library + u"/Certificate.INI"_s, "[IDENT]\r\nversion=" + name.chopped(4).toLatin1() + "\r\n");
    Sandbox::writeFile(library + u'/' + Deflated, QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n").repeated(2000));
    Sandbox::writeFile(library + u'/' + Stored, noise);
    Sandbox::writeFile(library + u'/' + Small, "[VITRINES]\r\nA1=1\r\n");
    Sandbox::writeFile(library + u'/' + Umlauts, QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n").repeated(500));
    const QString archive = sandbox.path(u"backup/"_s) + name;
    QDir().mkpath(sandbox.path(u"backup"_s));
    if (!KzMain::getInstance()->CreateArchive(archive, library)) {
        return {};
    }
    return archive;
}

ArchiveHeaders::Header headerOf(const QString& archive, const QString& entry)
{
    RawArchiveFile raw(archive);
    for (const ArchiveHeaders::Header& header : ArchiveHeaders::central(raw)) {
        if (EntryNames::read(header.name, header.flags, header.extra) == entry) {
            return header;
        }
    }
    return {};
}

qint64 dataOffset(const QString& archive, const ArchiveHeaders::Header& header)
{
    RawArchiveFile raw(archive);
    const QByteArray local = raw.read(header.localOffset, ArchiveHeaders::LocalHeaderLength);
    return header.localOffset + ArchiveHeaders::LocalHeaderLength + header.name.size() + u16At(local, 28);
}

QByteArray le(quint64 value, int bytes)
{
    const auto little = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char*>(&little), bytes);
}

void patch(QByteArray& zip, qsizetype at, quint64 value, int bytes)
{
    zip.replace(at, bytes, le(value, bytes));
}

// The plain end record names a harmless directory; a Zip64 locator before it names a second one, whose records all
// point at one entry: a reader that follows the locator unpacks that entry many times over.
QByteArray secondDirectoryBehindLocator()
{
    QByteArray zip = storedZip({{"Waggons/a.eps", QByteArray(1000, 'a'), 0, {}}});
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    const qsizetype first = zip.indexOf("PK\x01\x02");
    const QByteArray record = zip.mid(first, end - first);
    const QByteArray second = record.repeated(16);
    const QByteArray zip64End = "PK\x06\x06" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(16, 8)
        + le(16, 8) + le(quint64(second.size()), 8) + le(quint64(end), 8);
    const QByteArray locator = "PK\x06\x07" + le(0, 4) + le(quint64(end + second.size()), 8) + le(1, 4);
    zip.insert(end, second + zip64End + locator);
    return zip;
}

// The first entry's local extra field reaches over its data and the second entry's local header: both entries
// read the second one's data.
QByteArray extraOverNextHeader()
{
    const QByteArray content(400, 'b');
    QByteArray zip = storedZip({{"Waggons/a.eps", content, 0, {}}, {"Waggons/b.eps", content, 0, {}}});
    const qsizetype second = zip.indexOf("PK\x03\x04", 1);
    const qsizetype secondData = second + ArchiveHeaders::LocalHeaderLength + 13;
    patch(zip, 28, quint64(secondData - (ArchiveHeaders::LocalHeaderLength + 13)), 2);
    return zip;
}

// The second entry's central record points into the first one's data, where a local record of it stands.
QByteArray entryInsideAnother()
{
    const StoredItem b {"Waggons/b.eps", QByteArray(300, 'c'), 0, {}};
    const QByteArray inner = storedZip({b});
    QByteArray zip = storedZip({{"Waggons/a.eps", inner.left(inner.indexOf("PK\x01\x02")), 0, {}}, b});
    const qsizetype central = zip.indexOf("PK\x01\x02", zip.indexOf("PK\x01\x02") + 1);
    patch(zip, central + 42, ArchiveHeaders::LocalHeaderLength + 13, 4);
    return zip;
}

QByteArray countOneShort()
{
    QByteArray zip = storedZip({{"Waggons/a.eps", "a", 0, {}}, {"Waggons/b.eps", "b", 0, {}}});
    const qsizetype end = zip.lastIndexOf("PK\x05\x06");
    patch(zip, end + 8, 1, 2);
    patch(zip, end + 10, 1, 2);
    return zip;
}

// Writes the archive to the path given; false when it could not.
using WriteArchive = std::function<bool(const QString&)>;

WriteArchive bytes(const std::function<QByteArray()>& make)
{
    return [make](const QString& path) {
        Sandbox::writeFile(path, make());
        return true;
    };
}

WriteArchive items(const QList<Item>& list)
{
    return [list](const QString& path) { return writeZip(path, list, "kelbimun"); };
}

// Damages the packed library's archive where the entry is.
using Damage = std::function<void(const QString& archive, const QString& entry)>;

void nothing(const QString&, const QString&) { }

void dataByte(const QString& archive, const QString& entry)
{
    const ArchiveHeaders::Header header = headerOf(archive, entry);
    QCOMPARE(header.method, entry == Stored ? ArchiveHeaders::Stored : ArchiveHeaders::Deflated);
    flipByteAt(archive, dataOffset(archive, header) + header.compressedSize / 2);
}

void passwordCheckByte(const QString& archive, const QString& entry)
{
    flipByteAt(archive, dataOffset(archive, headerOf(archive, entry)) + 11);
}

void localNameByte(const QString& archive, const QString& entry)
{
    flipByteAt(archive, headerOf(archive, entry).localOffset + ArchiveHeaders::LocalHeaderLength + 2);
}

void centralCrc(const QString& archive, const QString& entry)
{
    flipByteAt(archive, headerOf(archive, entry).offset + 16);
}

void cutShort(const QString& archive, const QString&)
{
    QFile file(archive);
    QVERIFY(file.resize(file.size() / 2));
}

void anotherProgramsArchive(const QString& archive, const QString&)
{
    QVERIFY(writeZip(archive, {{"x.eps", "Inhalt", false}}, "anders"));
}

void noArchive(const QString& archive, const QString&)
{
    Sandbox::writeFile(archive, "Das ist kein Archiv.");
}

} // namespace

Q_DECLARE_METATYPE(WriteArchive)
Q_DECLARE_METATYPE(Damage)

void TestArchiveCheck::damageIsFoundPerEntry_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("entry"); // the one entry found damaged, or what the whole archive's failure says
    QTest::addColumn<bool>("whole"); // the archive as a whole cannot be read
    QTest::addColumn<bool>("sound");
    QTest::newRow("sound") << Damage(nothing) << QString() << false << true;
    QTest::newRow("a byte of a deflated entry's data") << Damage(dataByte) << Deflated << false << false;
    QTest::newRow("a byte of a stored entry's data") << Damage(dataByte) << Stored << false << false;
    QTest::newRow("a byte of an entry named with umlauts") << Damage(dataByte) << Umlauts << false << false;
    QTest::newRow("a byte of the encryption header") << Damage(passwordCheckByte) << Small << false << false;
    QTest::newRow("a byte of a local header's name") << Damage(localNameByte) << u"Certificate.INI"_s << false << false;
    QTest::newRow("the CRC in the central directory") << Damage(centralCrc) << Deflated << false << false;
    QTest::newRow("cut short") << Damage(cutShort) << u"abgeschnitten"_s << true << false;
    QTest::newRow("another program's archive, another password")
        << Damage(anotherProgramsArchive) << u"x.eps"_s << false << false;
    QTest::newRow("no archive at all") << Damage(noArchive) << QString() << true << false;
}

// Each kind of damage is found and named with its entry; the rest of the archive counts as sound, and the check
// changes no byte of the backup folder.
void TestArchiveCheck::damageIsFoundPerEntry()
{
    QFETCH(Damage, damage);
    QFETCH(QString, entry);
    QFETCH(bool, whole);
    QFETCH(bool, sound);
    Sandbox sandbox;
    const QString archive = packedLibrary(sandbox, ArchiveName);
    QVERIFY(!archive.isEmpty());
    damage(archive, entry);
    const QStringList before = QDir(sandbox.path(u"backup"_s)).entryList(QDir::Files | QDir::Hidden);
    const QByteArray bytes = Sandbox::readFile(archive);

    const QList<ArchiveFinding> findings = KzMain::getInstance()->CheckArchives({archive});

    QCOMPARE(findings.size(), 1);
    const ArchiveFinding& finding = findings.first();
    QCOMPARE(finding.archive, archive);
    QCOMPARE(finding.sound(), sound);
    QCOMPARE(!finding.failure.isEmpty(), whole);
    if (whole) {
        // The whole archive's failure says what it is, where that is known.
        QVERIFY2(finding.failure.contains(entry), qPrintable(finding.failure));
    } else if (!entry.isEmpty()) {
        QVERIFY2(!finding.damaged.isEmpty(), qPrintable(finding.text()));
        for (const ArchiveFinding::Damage& found : finding.damaged) {
            QCOMPARE(found.entry, entry);
            QVERIFY(!found.reason.isEmpty());
        }
        QVERIFY2(finding.text().startsWith(entry + u": "_s), qPrintable(finding.text()));
    }
    QCOMPARE(QDir(sandbox.path(u"backup"_s)).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(Sandbox::readFile(archive), bytes);
    // A damaged archive is no failure of the check: nothing in the log.
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
    // What the check finds sound unpacks, and nothing else does.
    QCOMPARE(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s)), finding.sound());
}

void TestArchiveCheck::checkSaysWhatTheUnpackDoes_data()
{
    QTest::addColumn<WriteArchive>("write");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("reason"); // what the check and the unpack say of an archive that is not sound
    QTest::newRow("a second directory behind a Zip64 locator")
        << bytes(secondDirectoryBehindLocator) << false << u"zwei Enddatensätze"_s;
    QTest::newRow("a local extra field over the next entry's header")
        << bytes(extraOverNextHeader) << false << u"überlappen"_s;
    QTest::newRow("an entry inside another's data") << bytes(entryInsideAnother) << false << u"überlappen"_s;
    QTest::newRow("99 records on one entry")
        << bytes([] { return overlappingZip(99, 1000, false); }) << false << u"überlappen"_s;
    QTest::newRow("an end record that counts one entry too few")
        << bytes(countOneShort) << false
        << u"Enddatensatz (1) stimmt nicht mit seinem Inhaltsverzeichnis (2) überein"_s;
    QTest::newRow("mode bits of a symbolic link")
        << items({{"Waggons/link", "/etc", false, UnixLinkMode}}) << false << u"Symbolischer Verweis"_s;
    // Entries libzip reads for us, where it knows the method or the encryption.
    if (zip_compression_method_supported(ZIP_CM_BZIP2, 1)) {
        const Item bzip2 {"Waggons/b.eps", postScript(200), false, 0, ZIP_FL_ENC_UTF_8, ZIP_CM_BZIP2};
        QTest::newRow("bzip2") << items({bzip2}) << true << QString();
        QTest::newRow("bzip2, a byte of its data") << WriteArchive([bzip2](const QString& path) {
            return writeZip(path, {bzip2}, "kelbimun") && damageEntryContent(path, bzip2.name);
        }) << false << u"Waggons/b.eps"_s;
    }
    if (zip_encryption_method_supported(ZIP_EM_AES_256, 1)) {
        QTest::newRow("WinZip AES") << items(
            {{"Waggons/a.eps", postScript(200), false, 0, ZIP_FL_ENC_UTF_8, -1, ZIP_EM_AES_256}})
                                    << true << QString();
    }
}

// For every archive the check finds it sound exactly when the unpack succeeds, and both give the same reason. The
// rot of damageIsFoundPerEntry and the fuzzer's saved inputs (test_replayunpack) are held to the same.
void TestArchiveCheck::checkSaysWhatTheUnpackDoes()
{
    QFETCH(WriteArchive, write);
    QFETCH(bool, sound);
    QFETCH(QString, reason);
    Sandbox sandbox;
    const QString archive = sandbox.path(u"backup/"_s + ArchiveName);
    QVERIFY(QDir().mkpath(sandbox.path(u"backup"_s)));
    QVERIFY(write(archive));

    const QList<ArchiveFinding> findings = KzMain::getInstance()->CheckArchives({archive});
    const bool unpacked = KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"work"_s));

    QCOMPARE(findings.size(), 1);
    QVERIFY2(findings.first().sound() == sound, qPrintable(findings.first().text()));
    QVERIFY2(unpacked == sound, sandbox.errorLogBytes().constData());
    QVERIFY2(findings.first().text().contains(reason), qPrintable(findings.first().text()));
    QVERIFY2(sandbox.errorLogBytes().contains(AnsiText::encode(reason)), sandbox.errorLogBytes().constData());
}

// Several archives are checked in their order with progress the user may cancel; a cancel leaves out what was not
// checked to its end.
void TestArchiveCheck::severalArchivesAndCancel()
{
    Sandbox sandbox;
    QStringList archives;
    for (int n = 1; n <= 3; ++n) {
        archives << packedLibrary(sandbox, u"0000000000000000000%1.ZIP"_s.arg(n));
    }
    flipByteAt(archives[1], dataOffset(archives[1], headerOf(archives[1], Deflated)) + 100);
    {
        ProgressRecorder recorder;
        const QList<ArchiveFinding> findings = KzMain::getInstance()->CheckArchives(archives);
        QCOMPARE(findings.size(), 3);
        for (int n = 0; n < 3; ++n) {
            QCOMPARE(findings[n].archive, archives[n]);
            QCOMPARE(findings[n].sound(), n != 1);
        }
        QCOMPARE(recorder.calls.first(), u"start cancellable Archive werden geprüft ..."_s);
        QCOMPARE(recorder.calls.last(), u"finish"_s);
        QVERIFY(!recorder.fromOtherThread);
    }
    ProgressRecorder recorder;
    recorder.cancelAfter = 1;
    const QList<ArchiveFinding> findings = KzMain::getInstance()->CheckArchives(archives);
    QVERIFY(findings.size() < 3);
    QCOMPARE(recorder.calls.last(), u"finish"_s);
}

QTEST_GUILESS_MAIN(TestArchiveCheck)
#include "tst_ArchiveCheck.moc"
