// The fuzzer's saved inputs, through the same entry as the fuzzer, in every build.

#include "UnpackInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestReplayUnpack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void savedInput_data();
    void savedInput();

private:
    QTemporaryDir temp;
};

void TestReplayUnpack::initTestCase()
{
    // Scratch folders of the unpacker go here: leftovers of other runs do not count, ours are seen.
    QVERIFY(temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("TMP", QFile::encodeName(temp.path()));
}

void TestReplayUnpack::savedInput_data()
{
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(ZLA_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files);
    QVERIFY(names.size() >= 4);
    for (const QString& name : names) {
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
    }
}

void TestReplayUnpack::savedInput()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    const Fuzz::Outcome outcome
        = Fuzz::unpackInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));

    QCOMPARE(outcome.checkedSound, outcome.unpacked);
    QCOMPARE(outcome.strays, QStringList());
    QCOMPARE(outcome.repackFailure, QString());
    // The saved inputs say by their names whether an archive is to unpack.
    QCOMPARE(outcome.unpacked, QFileInfo(path).fileName().startsWith(u"valid"_s));
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(TestReplayUnpack)
#include "tst_ReplayUnpack.moc"
