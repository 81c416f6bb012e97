#include "ArchiveFixtures.h"
#include "ArchiveHeaders.h"
#include "ArchiveTesting.h"
#include "ClassMainManager.h"
#include "EntryNames.h"
#include "ProgressRecorder.h"
#include "Sandbox.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace Fixtures;
using namespace ArchiveTesting;

class TestArchiveCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_temporary.take()); }
    void damageIsFoundPerEntry_data();
    void damageIsFoundPerEntry();
    void severalArchivesAndCancel();

private:
    OwnTemporaryFolder m_temporary;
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

} // namespace

void TestArchiveCheck::damageIsFoundPerEntry_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("entry"); // the one entry found damaged, or what the whole archive's failure says
    QTest::addColumn<bool>("whole"); // the archive as a whole cannot be read
    QTest::newRow("sound") << u"none"_s << QString() << false;
    QTest::newRow("a byte of a deflated entry's data") << u"data"_s << Deflated << false;
    QTest::newRow("a byte of a stored entry's data") << u"data"_s << Stored << false;
    QTest::newRow("a byte of an entry named with umlauts") << u"data"_s << Umlauts << false;
    QTest::newRow("a byte of the encryption header") << u"encryption"_s << Small << false;
    QTest::newRow("a byte of a local header's name") << u"local"_s << u"Certificate.INI"_s << false;
    QTest::newRow("the CRC in the central directory") << u"central"_s << Deflated << false;
    QTest::newRow("cut short") << u"truncated"_s << u"abgeschnitten"_s << true;
    QTest::newRow("another program's archive, another password") << u"password"_s << u"x.eps"_s << false;
    QTest::newRow("no archive at all") << u"text"_s << QString() << true;
}

// Each kind of damage is found and named with its entry; the rest of the archive counts as sound, and the check
// changes no byte of the backup folder.
void TestArchiveCheck::damageIsFoundPerEntry()
{
    QFETCH(QString, damage);
    QFETCH(QString, entry);
    QFETCH(bool, whole);
    Sandbox sandbox;
    const QString archive = packedLibrary(sandbox, ArchiveName);
    QVERIFY(!archive.isEmpty());
    if (damage == u"data"_s) {
        const ArchiveHeaders::Header header = headerOf(archive, entry);
        QCOMPARE(header.method, entry == Stored ? ArchiveHeaders::Stored : ArchiveHeaders::Deflated);
        flipByteAt(archive, dataOffset(archive, header) + header.compressedSize / 2);
    } else if (damage == u"encryption"_s) {
        flipByteAt(archive, dataOffset(archive, headerOf(archive, entry)) + 11); // the password check byte
    } else if (damage == u"local"_s) {
        flipByteAt(archive, headerOf(archive, entry).localOffset + ArchiveHeaders::LocalHeaderLength + 2);
    } else if (damage == u"central"_s) {
        flipByteAt(archive, headerOf(archive, entry).offset + 16);
    } else if (damage == u"truncated"_s) {
        QFile file(archive);
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == u"password"_s) {
        QVERIFY(writeZip(archive, {{"x.eps", "Inhalt", false}}, "anders"));
    } else if (damage == u"text"_s) {
        Sandbox::writeFile(archive, "Das ist kein Archiv.");
    }
    const QStringList before = QDir(sandbox.path(u"backup"_s)).entryList(QDir::Files | QDir::Hidden);
    const QByteArray bytes = Sandbox::readFile(archive);

    const QList<ArchiveFinding> findings = KzMain::getInstance()->CheckArchives({archive});

    QCOMPARE(findings.size(), 1);
    const ArchiveFinding& finding = findings.first();
    QCOMPARE(finding.archive, archive);
    QCOMPARE(finding.sound(), damage == u"none"_s);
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
