/*
 * Tests IniFile against bytes written straight to disk in a sandbox folder. Data rows cover
 * reading (case-blind names, trimming, quotes, duplicates, Windows-1252 and UTF-16LE files),
 * byte-exact writing, numbers and booleans, listings and the encoding check. Further tests check
 * that a write replaces the file whole and keeps its mode, and that each read and edit sees what
 * another program changed. IniFile::Batch keeps edits in memory until the outermost commit, drops
 * them when it ends uncommitted, and stays open when a commit fails.
 */
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reading_data();
    void reading();
    void readingLines_data();
    void readingLines();
    void defaults_data();
    void defaults();
    void writing_data();
    void writing();
    void integersAndBooleans_data();
    void integersAndBooleans();
    void listings();
    void windows1252();
    void writeReplacesTheFileWhole();
    void writeIntoMissingFolderThrowsAndCreatesNothing();
    void writeKeepsPermissions_data();
    void writeKeepsPermissions();
    void outsideChanges_data();
    void outsideChanges();
    void batchEqualsSingleEdits_data();
    void batchEqualsSingleEdits();
    void droppedEdits();
    void encodingFaults_data();
    void encodingFaults();

private:
    // One folder for the whole run: test functions and rows reuse it, so each picks its own file
    // name or clears the file first.
    Sandbox sandbox;
};

// A small file in the planner's manner: CR LF, comments, blanks around names, quotes, duplicates.
static const QByteArray Sample = "; written by the planner\r\n"
                                 "[Vitrine1]\r\n"
                                 "  Name = Bahnsteig 1  \r\n"
                                 "width=\"120\"\r\n"
                                 "quoted='a b'\r\n"
                                 "half=\"open\r\n"
                                 "no key line\r\n"
                                 "; width=999\r\n"
                                 "Width=130\r\n"
                                 "\r\n"
                                 "[Leer]\r\n"
                                 "[vitrine1]\r\n"
                                 "name=second section\r\n";

void TestIniFile::reading_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("names ignore case, blanks trimmed") << u"VITRINE1"_s << u"name"_s << u"Bahnsteig 1"_s;
    QTest::newRow("blanks around names asked for") << u" Vitrine1 "_s << u" NAME "_s << u"Bahnsteig 1"_s;
    // Width=130 further down is a duplicate of width, so the first, quoted 120, is the one read.
    QTest::newRow("double quotes removed") << u"Vitrine1"_s << u"WIDTH"_s << u"120"_s;
    QTest::newRow("single quotes removed") << u"Vitrine1"_s << u"quoted"_s << u"a b"_s;
    QTest::newRow("unmatched quote kept") << u"Vitrine1"_s << u"half"_s << u"\"open"_s;
    QTest::newRow("line without = is no key") << u"Vitrine1"_s << u"no key line"_s << u"<default>"_s;
    QTest::newRow("comment is no key") << u"Vitrine1"_s << u"; width"_s << u"<default>"_s;
    // The second [vitrine1] matches the first case-blind; its name= is never read, so the value
    // comes from the first section.
    QTest::newRow("duplicate section: first only") << u"vitrine1"_s << u"name"_s << u"Bahnsteig 1"_s;
    QTest::newRow("missing key") << u"Vitrine1"_s << u"height"_s << u"<default>"_s;
    QTest::newRow("missing section") << u"Vitrine9"_s << u"name"_s << u"<default>"_s;
}

void TestIniFile::reading()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString file = sandbox.path(u"read.ini"_s);
    Sandbox::writeFile(file, Sample);
    // A new IniFile reads the file just written; the missing file gives the default on every row.
    QCOMPARE(IniFile(file).readString(section, key, u"<default>"_s), expected);
    QCOMPARE(IniFile(sandbox.path(u"missing.ini"_s)).readString(section, key, u"<default>"_s), u"<default>"_s);
}

// UTF-16LE as Windows writes it, after the byte-order mark.
static QByteArray utf16(const QString& text, bool bom = true)
{
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar c : text) {
        // Each UTF-16 code unit goes low byte first; a character outside the BMP is already two
        // units in QString, so it comes out as its surrogate pair.
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

void TestIniFile::readingLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("sections");

    const QString nbsp = QChar(0xA0);
    QTest::newRow("tabs around names and values")
        << QByteArray("[\tS\t]\r\n\tName \t=\t v 1\t\r\n") << u"s"_s << u"name"_s << u"v 1"_s << QStringList {u"S"_s};
    // Only blanks and tabs are trimmed: the no-break spaces stay part of the key and the value,
    // and the key must be asked for with them.
    QTest::newRow("no-break space kept around a key and its value")
        << QByteArray("[S]\r\n\xA0k\xA0=\xA0v\xA0\r\n") << u"S"_s << nbsp + u"k"_s + nbsp << nbsp + u"v"_s + nbsp
        << QStringList {u"S"_s};
    QTest::newRow("no-break space is part of the key name")
        << QByteArray("[S]\r\n\xA0k\xA0=v\r\n") << u"S"_s << u"k"_s << u"<default>"_s << QStringList {u"S"_s};
    QTest::newRow("no-break space kept around a section name")
        << QByteArray("[\xA0S\xA0]\r\nk=v\r\n") << nbsp + u"S"_s + nbsp << u"k"_s << u"v"_s
        << QStringList {nbsp + u"S"_s + nbsp};
    // The name runs to the last ], so an inner ] is kept, and the lookup still ignores case.
    QTest::newRow("section name up to the last bracket")
        << QByteArray("[a]b]\r\nk=v\r\n") << u"A]B"_s << u"k"_s << u"v"_s << QStringList {u"a]b"_s};
    QTest::newRow("text after the last bracket")
        << QByteArray("[ a ] ; note\r\nk=v\r\n") << u"a"_s << u"k"_s << u"v"_s << QStringList {u"a"_s};
    // Without a ], the rest of the line is the name.
    QTest::newRow("header without closing bracket")
        << QByteArray("[a\r\nk=v\r\n") << u"a"_s << u"k"_s << u"v"_s << QStringList {u"a"_s};
    QTest::newRow("UTF-16LE with byte-order mark")
        << utf16(u"; Ω\r\n[Straße]\r\n Name = \"Łódź €\" \r\n"_s) << u"STRAßE"_s << u"NAME"_s << u"Łódź €"_s
        << QStringList {u"Straße"_s};
    QTest::newRow("UTF-16LE with LF and CR line ends")
        << utf16(u"[S]\na=1\rb=2\r\nc=3"_s) << u"S"_s << u"b"_s << u"2"_s << QStringList {u"S"_s};
    // Line ends are found among 16-bit units, not bytes, so units whose bytes spell CR LF stay
    // inside the value.
    QTest::newRow("UTF-16LE: a character holding the bytes of CR LF ends no line")
        << utf16(u"[S]\r\nk=a\u0A0Db\u0D0Ac\r\n"_s) << u"S"_s << u"k"_s << u"a\u0A0Db\u0D0Ac"_s << QStringList {u"S"_s};
    // The stray byte after the last full unit is ignored, and the value stays v.
    QTest::newRow("UTF-16LE: a dangling last byte is no character")
        << utf16(u"[S]\r\nk=v"_s) + 'w' << u"S"_s << u"k"_s << u"v"_s << QStringList {u"S"_s};
    // The file begins with ANSI bytes, so the whole is read as Windows-1252 and the UTF-16 bytes
    // give no k key.
    QTest::newRow("UTF-16 mark only at the start")
        << QByteArray("[S]\r\n") + utf16(u"k=v"_s) << u"S"_s << u"k"_s << u"<default>"_s << QStringList {u"S"_s};
}

void TestIniFile::readingLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(QStringList, sections);
    const QString file = sandbox.path(u"lines.ini"_s);
    Sandbox::writeFile(file, bytes);
    const IniFile ini(file);
    QCOMPARE(ini.readString(section, key, u"<default>"_s), expected);
    // Section names come back as spelled in the file, after the same trimming.
    QCOMPARE(ini.readSections(), sections);
}

void TestIniFile::defaults_data()
{
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("expected");

    // Trailing spaces are cut from a default and leading ones kept; a default of spaces only comes
    // back empty; a trailing tab or no-break space stays.
    QTest::newRow("trailing blanks cut, leading kept") << u"  a b  "_s << u"  a b"_s;
    QTest::newRow("blanks only") << u"   "_s << QString();
    QTest::newRow("tab kept") << u"a\t"_s << u"a\t"_s;
    QTest::newRow("no-break space kept") << u"a\u00A0"_s << u"a\u00A0"_s;
}

void TestIniFile::defaults()
{
    // As GetPrivateProfileString gives the default: for a missing key, a missing section and a missing file.
    QFETCH(QString, defaultValue);
    QFETCH(QString, expected);
    const QString file = sandbox.path(u"defaults.ini"_s);
    Sandbox::writeFile(file, "[S]\r\nk= v  \r\n");
    const IniFile ini(file);
    QCOMPARE(ini.readString(u"S"_s, u"missing"_s, defaultValue), expected);
    QCOMPARE(ini.readString(u"T"_s, u"k"_s, defaultValue), expected);
    QCOMPARE(IniFile(sandbox.path(u"missing.ini"_s)).readString(u"S"_s, u"k"_s, defaultValue), expected);
    // The file's own value " v  " is trimmed on both sides, unlike the default.
    QCOMPARE(ini.readString(u"S"_s, u"k"_s, defaultValue), u"v"_s);
}

namespace {

// An edit of an INI file, or the start or commit of a batch inside the one a test holds.
struct Edit
{
    // Begin and Commit do nothing in apply; batchEqualsSingleEdits turns them into opening and
    // committing IniFile::Batch objects.
    enum class Kind { Write, Erase, Delete, Begin, Commit };
    Kind kind;
    QString section;
    QString key;
    QString value;

    void apply(IniFile& ini) const
    {
        switch (kind) {
        case Kind::Write:
            ini.writeString(section, key, value);
            break;
        case Kind::Erase:
            ini.eraseSection(section);
            break;
        case Kind::Delete:
            ini.deleteKey(section, key);
            break;
        case Kind::Begin:
        case Kind::Commit:
            break;
        }
    }
};
using Edits = QList<Edit>;

Edit writeString(const QString& section, const QString& key, const QString& value)
{
    return {Edit::Kind::Write, section, key, value};
}

Edit eraseSection(const QString& section)
{
    return {Edit::Kind::Erase, section, {}, {}};
}

Edit deleteKey(const QString& section, const QString& key)
{
    return {Edit::Kind::Delete, section, key, {}};
}

Edit begin()
{
    return {Edit::Kind::Begin, {}, {}, {}};
}

Edit commit()
{
    return {Edit::Kind::Commit, {}, {}, {}};
}

} // namespace

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Edits)

void TestIniFile::writing_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QByteArray>("after");

    const QByteArray two = "[A]\r\nx=1\r\n\r\n; note\r\n[B]\r\ny=2\r\n";
    // The rewritten line takes the key's spelling from the file, loses its blanks and keeps CR LF;
    // the LF-only line z=9 keeps its own ending.
    QTest::newRow("overwrite keeps the file's spelling and every other byte")
        << QByteArray("; c\r\n[Sec]\r\n  Key = old \r\nz=9\n") << writeString(u"SEC"_s, u"key"_s, u"new"_s)
        << QByteArray("; c\r\n[Sec]\r\nKey=new\r\nz=9\n");
    // The new key lands right after x=1, and the blank line and comment before [B] stay below it.
    QTest::newRow("new key right after the last entry, before blanks and comments")
        << two << writeString(u"a"_s, u"z"_s, u"3"_s)
        << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n; note\r\n[B]\r\ny=2\r\n");
    QTest::newRow("new key in a section without keys goes under its header")
        << QByteArray("[A]\r\n\r\n[B]\r\n") << writeString(u"A"_s, u"k"_s, u"v"_s)
        << QByteArray("[A]\r\nk=v\r\n\r\n[B]\r\n");
    // Appended straight after y=2 and its CR LF, with no blank line between.
    QTest::newRow("new section appended without blank line")
        << two << writeString(u"C"_s, u"k"_s, u"v"_s) << two + "[C]\r\nk=v\r\n";
    // A CR LF is first added to the unfinished last line.
    QTest::newRow("new section after a last line without line end")
        << QByteArray("[A]\r\nx=1") << writeString(u"C"_s, u"k"_s, u"v"_s)
        << QByteArray("[A]\r\nx=1\r\n[C]\r\nk=v\r\n");
    QTest::newRow("new key after a last line without line end")
        << QByteArray("[A]\r\nx=1") << writeString(u"A"_s, u"k"_s, u"v"_s) << QByteArray("[A]\r\nx=1\r\nk=v\r\n");
    QTest::newRow("missing file created by the first write")
        << QByteArray() << writeString(u"S"_s, u"k"_s, u"v"_s) << QByteArray("[S]\r\nk=v\r\n");
    QTest::newRow("duplicate key: the first is written")
        << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << writeString(u"A"_s, u"K"_s, u"3"_s)
        << QByteArray("[A]\r\nk=3\r\nk=2\r\n");
    QTest::newRow("duplicate section: the first is written")
        << QByteArray("[A]\r\n[a]\r\nk=2\r\n") << writeString(u"A"_s, u"k"_s, u"3"_s)
        << QByteArray("[A]\r\nk=3\r\n[a]\r\nk=2\r\n");
    QTest::newRow("delete key") << two << deleteKey(u"B"_s, u"Y"_s)
                                << QByteArray("[A]\r\nx=1\r\n\r\n; note\r\n[B]\r\n");
    QTest::newRow("delete the first of duplicate keys")
        << QByteArray("[A]\r\nk=1\r\nk=2\r\n") << deleteKey(u"A"_s, u"k"_s) << QByteArray("[A]\r\nk=2\r\n");
    QTest::newRow("delete missing key changes nothing") << two << deleteKey(u"B"_s, u"q"_s) << two;
    QTest::newRow("erase section takes header, keys, blanks and comments")
        << two << eraseSection(u"a"_s) << QByteArray("[B]\r\ny=2\r\n");
    QTest::newRow("erase the last section")
        << two << eraseSection(u"B"_s) << QByteArray("[A]\r\nx=1\r\n\r\n; note\r\n");
    QTest::newRow("umlauts written as Windows-1252")
        << QByteArray() << writeString(u"Bahnhöfe"_s, u"Größe"_s, u"Straße €"_s)
        << QByteArray("[Bahnh\xF6"
                      "fe]\r\nGr\xF6\xDF"
                      "e=Stra\xDF"
                      "e \x80\r\n");
    // A ] inside the name is written as it is; reading takes the name up to the last bracket, so
    // it comes back whole.
    QTest::newRow("section name holding a bracket")
        << QByteArray() << writeString(u"a]b"_s, u"k"_s, u"v"_s) << QByteArray("[a]b]\r\nk=v\r\n");
    QTest::newRow("names lose blanks and tabs, not no-break spaces")
        << QByteArray() << writeString(u"\tS\u00A0 "_s, u" \u00A0k\t"_s, u"v"_s)
        << QByteArray("[S\xA0]\r\n\xA0k=v\r\n");

    // A file with the UTF-16LE byte-order mark stays UTF-16LE, byte for byte outside the changed line.
    QTest::newRow("UTF-16LE overwrite keeps the file's spelling and every other byte")
        << utf16(u"; Ω\r\n[Sec]\r\n  Key = old \r\nz=9\n\rx=1"_s) << writeString(u"SEC"_s, u"key"_s, u"new"_s)
        << utf16(u"; Ω\r\n[Sec]\r\nKey=new\r\nz=9\n\rx=1"_s);
    QTest::newRow("UTF-16LE new key with characters outside Windows-1252")
        << utf16(u"[A]\r\nx=1\r\n\r\n[B]\r\n"_s) << writeString(u"a"_s, u"Zug"_s, u"Łódź Ω 🚂"_s)
        << utf16(u"[A]\r\nx=1\r\nZug=Łódź Ω 🚂\r\n\r\n[B]\r\n"_s);
    QTest::newRow("UTF-16LE new section after a last line without line end")
        << utf16(u"[A]\r\nx=1"_s) << writeString(u"Ω"_s, u"k"_s, u"v"_s) << utf16(u"[A]\r\nx=1\r\n[Ω]\r\nk=v\r\n"_s);
    // The stray odd byte is dropped, then a UTF-16LE CR LF ends x=1.
    QTest::newRow("UTF-16LE dangling last byte dropped before a new line")
        << utf16(u"[A]\r\nx=1"_s) + 'w' << writeString(u"A"_s, u"k"_s, u"v"_s) << utf16(u"[A]\r\nx=1\r\nk=v\r\n"_s);
    // A file holding only the mark stays UTF-16LE for the new section.
    QTest::newRow("UTF-16LE byte-order mark only")
        << utf16(QString()) << writeString(u"S"_s, u"k"_s, u"v"_s) << utf16(u"[S]\r\nk=v\r\n"_s);
    QTest::newRow("UTF-16LE delete key") << utf16(u"[A]\nx=1\ny=2\n"_s) << deleteKey(u"a"_s, u"X"_s)
                                         << utf16(u"[A]\ny=2\n"_s);
    QTest::newRow("UTF-16LE erase section")
        << utf16(u"[A]\r\nx=1\r\n[B]\r\ny=2\r\n"_s) << eraseSection(u"a"_s) << utf16(u"[B]\r\ny=2\r\n"_s);
}

void TestIniFile::writing()
{
    QFETCH(QByteArray, before);
    QFETCH(Edit, edit);
    QFETCH(QByteArray, after);
    const QString file = sandbox.path(u"write.ini"_s);
    // The sandbox outlives rows, so the previous row's file is removed first; an empty before then
    // means the write must create the file.
    QFile::remove(file);
    if (!before.isEmpty()) {
        Sandbox::writeFile(file, before);
    }
    IniFile ini(file);
    edit.apply(ini);
    // A write must read back the same through this object and through a new one that reads the
    // disk.
    if (edit.kind == Edit::Kind::Write) {
        QCOMPARE(ini.readString(edit.section, edit.key, QString()), edit.value);
        QCOMPARE(IniFile(file).readString(edit.section, edit.key, QString()), edit.value);
    }
    QCOMPARE(Sandbox::readFile(file), after);
}

void TestIniFile::integersAndBooleans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << u"42"_s << 42;
    QTest::newRow("negative") << u"-7"_s << -7;
    QTest::newRow("0x hexadecimal") << u"0x1F"_s << 31;
    QTest::newRow("$ hexadecimal") << u"$ff"_s << 255;
    // $FFFFFFFF sets all 32 bits and comes back as -1; 2147483648, one past the int maximum, gives
    // the default.
    QTest::newRow("hexadecimal all bits") << u"$FFFFFFFF"_s << -1;
    QTest::newRow("quoted and blank") << u" \"12\" "_s << 12;
    QTest::newRow("decimal point") << u"1.5"_s << -99;
    QTest::newRow("trailing text") << u"12abc"_s << -99;
    QTest::newRow("empty") << QString() << -99;
    QTest::newRow("too large") << u"2147483648"_s << -99;
    QTest::newRow("bare prefix") << u"0x"_s << -99;
}

void TestIniFile::integersAndBooleans()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const QString file = sandbox.path(u"numbers.ini"_s);
    IniFile ini(file);
    ini.writeString(u"N"_s, u"v"_s, text);
    QCOMPARE(ini.readInteger(u"N"_s, u"v"_s, -99), expected);
    // readBool follows readInteger: where the text is no number, readInteger gives -99 and
    // readBool its default true, which agree since -99 is nonzero.
    QCOMPARE(ini.readBool(u"N"_s, u"v"_s, true), expected != 0);

    ini.writeBool(u"N"_s, u"b"_s, true);
    ini.writeInteger(u"N"_s, u"i"_s, -12);
    // New keys go after the last key of N, so b and i are the last two lines; on later rows both
    // already exist and are overwritten in place, with the same ending.
    QVERIFY(Sandbox::readFile(file).endsWith("b=1\r\ni=-12\r\n"));
    ini.writeBool(u"N"_s, u"b"_s, false);
    QCOMPARE(ini.readBool(u"N"_s, u"b"_s, true), false);
}

void TestIniFile::listings()
{
    const QString file = sandbox.path(u"list.ini"_s);
    Sandbox::writeFile(file, "[One]\r\nB=1\r\na=2\r\nb=3\r\n;x=4\r\n[Two]\r\n[one]\r\nc=5\r\n");
    IniFile ini(file);
    // Sections are listed in file order with their own spelling, so One and one both appear, and
    // Two although it holds no key.
    QCOMPARE(ini.readSections(), (QStringList {u"One"_s, u"Two"_s, u"one"_s}));
    // Keys of the first One only: ;x=4 is a comment, and c from the second [one] is left out.
    QCOMPARE(ini.readSection(u"ONE"_s), (QStringList {u"B"_s, u"a"_s, u"b"_s}));
    // A duplicate key lists its first value twice, as the toolkit builds the listing.
    QCOMPARE(ini.readSectionValues(u"one"_s), (QStringList {u"B=1"_s, u"a=2"_s, u"b=1"_s}));
    QVERIFY(ini.sectionExists(u"one"_s));
    QVERIFY(!ini.sectionExists(u"Two"_s)); // holds no key
    QVERIFY(ini.valueExists(u"One"_s, u"A"_s));
    QVERIFY(!ini.valueExists(u"One"_s, u"c"_s));

    // Deleting the last key leaves the bare header.
    ini.deleteKey(u"two"_s, u"none"_s);
    Sandbox::writeFile(file, "[S]\r\nk=1\r\n");
    // The file was rewritten behind the object just before; the delete works on what the disk
    // holds now.
    ini.deleteKey(u"S"_s, u"k"_s);
    QCOMPARE(Sandbox::readFile(file), QByteArray("[S]\r\n"));
}

void TestIniFile::windows1252()
{
    // Bytes written by the planner come back as the characters it meant, and every byte survives a rewrite.
    const QString file = sandbox.path(u"ansi.ini"_s);
    QByteArray all = "[S]\r\nk=";
    // Every byte from 0x80 to 0xFF, the ones with no defined character included, sits in one
    // value.
    for (int b = 0x80; b <= 0xFF; ++b) {
        all += char(b);
    }
    all += "\r\nname=M\xFC"
           "nchen \x84Hbf\x93\r\n";
    Sandbox::writeFile(file, all);
    IniFile ini(file);
    QCOMPARE(ini.readString(u"s"_s, u"name"_s, QString()), u"München „Hbf“"_s);
    ini.writeString(u"S"_s, u"new"_s, u"ä"_s);
    QCOMPARE(Sandbox::readFile(file), all + "new=\xE4\r\n");
    // Writing back the value just read must give the same bytes, so each of those bytes decodes to
    // a character that encodes to it again.
    ini.writeString(u"S"_s, u"k"_s, ini.readString(u"S"_s, u"k"_s, QString()));
    QCOMPARE(Sandbox::readFile(file), all + "new=\xE4\r\n");
}

void TestIniFile::writeReplacesTheFileWhole()
{
    // The new file is renamed over the old one: a reader that holds the old file sees it whole, and nothing is
    // left beside it.
    const QString folder = sandbox.path(u"flush"_s);
    QDir().mkpath(folder);
    const QString file = folder + u"/flush.ini"_s;
    // 100000 bytes of x make the old file large; the reader opened before the write must still get
    // all of it.
    const QByteArray before = "[S]\r\nk=" + QByteArray(100000, 'x') + "\r\n";
    Sandbox::writeFile(file, before);
    QFile reader(file);
    QVERIFY(reader.open(QIODevice::ReadOnly));
#ifdef Q_OS_WIN
    // There no file is replaced that another holds open without leave to delete it, which is how Qt opens files:
    // after a few seconds' patience the write fails and leaves the old file whole.
    QVERIFY_THROWS_EXCEPTION(Zla::Exception, IniFile(file).writeString(u"S"_s, u"k"_s, u"short"_s));
    QCOMPARE(Sandbox::readFile(file), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {u"flush.ini"_s});
    reader.close();
    IniFile(file).writeString(u"S"_s, u"k"_s, u"short"_s);
#else
    IniFile(file).writeString(u"S"_s, u"k"_s, u"short"_s);
    // The reader opened before the write still reads the old content whole: the new file took the
    // name, and the old content was not overwritten in place.
    QCOMPARE(reader.readAll(), before);
#endif
    QCOMPARE(Sandbox::readFile(file), QByteArray("[S]\r\nk=short\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {u"flush.ini"_s});
}

void TestIniFile::writeIntoMissingFolderThrowsAndCreatesNothing()
{
    const QString file = sandbox.path(u"nowhere/x.ini"_s);
    QVERIFY_THROWS_EXCEPTION(std::exception, IniFile(file).writeString(u"S"_s, u"k"_s, u"v"_s));
    // The write makes no folder.
    QVERIFY(!QFileInfo::exists(sandbox.path(u"nowhere"_s)));
}

void TestIniFile::writeKeepsPermissions_data()
{
    QTest::addColumn<int>("mode");

    QTest::newRow("0640") << 0640;
    QTest::newRow("0604") << 0604;
    QTest::newRow("0666") << 0666;
}

void TestIniFile::writeKeepsPermissions()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits are a Unix matter");
#else
    // Another user's program may read the file through its group or others bits, which a replacement must keep.
    QFETCH(int, mode);
    const QString file = sandbox.path(u"mode.ini"_s);
    Sandbox::writeFile(file, "[S]\r\nk=1\r\n");
    const QByteArray path = QFile::encodeName(file);
    // The mode is set explicitly, so the umask of the run does not decide it.
    QCOMPARE(::chmod(path.constData(), mode_t(mode)), 0);
    IniFile(file).writeString(u"S"_s, u"k"_s, u"2"_s);
    QCOMPARE(Sandbox::readFile(file), QByteArray("[S]\r\nk=2\r\n"));
    struct stat data;
    QCOMPARE(::stat(path.constData(), &data), 0);
    // Only the permission bits are compared; 07777 masks off the file type bits.
    QCOMPARE(int(data.st_mode & 07777), mode);
#endif
}

// Another program's write, dated as its clock had it.
static bool writeDated(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    // A null array deletes the file, and true means no file is left.
    if (bytes.isNull()) {
        return !QFile::exists(path) || QFile::remove(path);
    }
    Sandbox::writeFile(path, bytes);
    QFile file(path);
    // The time is set after the write, so the stamp is the given one and not the moment of
    // writing.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

void TestIniFile::outsideChanges_data()
{
    // Null bytes: no file. Ages in seconds before the start of the test; a file dated within the last seconds is
    // young, so its stamp alone does not tell a change.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("beforeAge");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("afterAge");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("inBatch");

    const QByteArray one = "[S]\r\nk=1\r\n";
    const QByteArray two = "[S]\r\nk=2\r\n";
    struct Row
    {
        const char* name;
        QByteArray before;
        int beforeAge;
        QByteArray after;
        int afterAge;
        QString read;
        QByteArray written;
    };
    // With one at 10 bytes: k=12 makes 11 bytes at the same hour-old time, so only the size shows
    // the change; 3599 against 3600 seconds at equal size leaves only the time; the young row
    // leaves only the content to tell.
    const Row rows[] = {
        {"other size, same time", one, 3600, "[S]\r\nk=12\r\n", 3600, u"12"_s, "[S]\r\nk=12\r\nw=x\r\n"},
        {"same size, a second later", one, 3600, two, 3599, u"2"_s, two + "w=x\r\n"},
        {"same size and time, young", one, 0, two, 0, u"2"_s, two + "w=x\r\n"},
        {"sections swapped, same size, later", "[S]\r\nk=1\r\n[T]\r\nk=3\r\n", 3600, "[T]\r\nk=4\r\n[S]\r\nk=2\r\n",
         3599, u"2"_s, "[T]\r\nk=4\r\n[S]\r\nk=2\r\nw=x\r\n"},
        {"deleted", one, 3600, QByteArray(), 0, u"-"_s, "[S]\r\nw=x\r\n"},
        {"created", QByteArray(), 0, two, 3600, u"2"_s, two + "w=x\r\n"},
    };
    for (const Row& row : rows) {
        // Each row runs twice, the second time with a batch open across the outside write.
        for (const bool inBatch : {false, true}) {
            QTest::addRow("%s%s", row.name, inBatch ? ", batch open" : "")
                << row.before << row.beforeAge << row.after << row.afterAge << row.read << row.written << inBatch;
        }
    }
}

void TestIniFile::outsideChanges()
{
    // Each read sees what another program wrote since the last one, and an edit goes onto it, never onto what
    // the object saw before; a batch open across the change commits onto it.
    QFETCH(QByteArray, before);
    QFETCH(int, beforeAge);
    QFETCH(QByteArray, after);
    QFETCH(int, afterAge);
    QFETCH(QString, read);
    QFETCH(QByteArray, written);
    QFETCH(bool, inBatch);
    const QDateTime start = QDateTime::currentDateTime();
    const QString file = sandbox.path(u"outside.ini"_s);
    // Clears any file from an earlier row first; the time is ignored when deleting.
    QVERIFY(writeDated(file, QByteArray(), start));
    QVERIFY(writeDated(file, before, start.addSecs(-beforeAge)));

    IniFile ini(file);
    // The first read gives 1 from the existing file, or the default when the row starts with none.
    QCOMPARE(ini.readString(u"S"_s, u"k"_s, u"-"_s), before.isNull() ? u"-"_s : u"1"_s);
    std::unique_ptr<IniFile::Batch> batch;
    if (inBatch) {
        batch = std::make_unique<IniFile::Batch>(ini);
        // In a batch the edit comes before the outside write, so the commit must put it onto the
        // new content.
        ini.writeString(u"S"_s, u"w"_s, u"x"_s);
    }
    QVERIFY(writeDated(file, after, start.addSecs(-afterAge)));
    if (batch) {
        batch->commit();
    } else {
        QCOMPARE(ini.readString(u"S"_s, u"k"_s, u"-"_s), read);
        ini.writeString(u"S"_s, u"w"_s, u"x"_s);
    }
    QCOMPARE(Sandbox::readFile(file), written);
    // On either path the object then reports the outside value, the deleted row giving the
    // default.
    QCOMPARE(ini.readString(u"S"_s, u"k"_s, u"-"_s), read);
}

void TestIniFile::batchEqualsSingleEdits_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Edits>("edits");

    // Holds a comment, a blank line, sections with only a header and a duplicate [vitrine 1] in
    // other case, so the edits meet each placement rule.
    const QByteArray catalogue = "; catalogue\r\n[Vitrine 1]\r\nwidth=1200\r\nheigh=1800\r\n\r\n"
                                 "[Vitrine 2]\r\nwidth=900\r\n[ACTIVE_VITRINES]\r\n0=Vitrine 1\r\n1=Vitrine 2\r\n"
                                 "[INACTIVE_VITRINES]\r\n[vitrine 1]\r\nwidth=1\r\n";
    QTest::newRow("a record: overwrite, new key, delete")
        << catalogue
        << Edits {writeString(u"vitrine 1"_s, u"WIDTH"_s, u"1300"_s), writeString(u"Vitrine 1"_s, u"style"_s, u"2"_s),
                  deleteKey(u"Vitrine 1"_s, u"heigh"_s)};
    QTest::newRow("index rebuilt") << catalogue
                                   << Edits {eraseSection(u"ACTIVE_VITRINES"_s), eraseSection(u"INACTIVE_VITRINES"_s),
                                             writeString(u"ACTIVE_VITRINES"_s, u"0"_s, u"Vitrine 2"_s),
                                             writeString(u"INACTIVE_VITRINES"_s, u"0"_s, u"Vitrine 1"_s),
                                             writeString(u"ACTIVE_VITRINES"_s, u"1"_s, u"Vitrine 3"_s)};
    QTest::newRow("lines moved under later edits") << catalogue
                                                   << Edits {writeString(u"Vitrine 1"_s, u"style"_s, u"1"_s),
                                                             writeString(u"Vitrine 2"_s, u"style"_s, u"2"_s),
                                                             deleteKey(u"Vitrine 1"_s, u"width"_s),
                                                             writeString(u"INACTIVE_VITRINES"_s, u"0"_s, u"x"_s),
                                                             eraseSection(u"Vitrine 1"_s),
                                                             writeString(u"Vitrine 1"_s, u"width"_s, u"5"_s),
                                                             writeString(u"VITRINE 2"_s, u"width"_s, u"7"_s),
                                                             eraseSection(u"ACTIVE_VITRINES"_s),
                                                             writeString(u"vitrine 1"_s, u"heigh"_s, u"8"_s)};
    // Inner commits return their edits to the enclosing batch; the disk is checked unchanged after
    // every step, so only the final commit writes.
    QTest::newRow("nested batches") << catalogue << Edits {begin(),
                                                           writeString(u"Vitrine 2"_s, u"width"_s, u"1"_s),
                                                           commit(),
                                                           begin(),
                                                           eraseSection(u"Vitrine 1"_s),
                                                           begin(),
                                                           writeString(u"New"_s, u"k"_s, u"v"_s),
                                                           commit(),
                                                           commit(),
                                                           deleteKey(u"Vitrine 2"_s, u"width"_s)};
    // Two writes that restore the old value must end in the original bytes, as the single edits
    // do.
    QTest::newRow("back to the start") << catalogue
                                       << Edits {writeString(u"Vitrine 2"_s, u"width"_s, u"1"_s),
                                                 writeString(u"Vitrine 2"_s, u"width"_s, u"900"_s)};
    // The file is created, then its only section erased; the batched result must match the single
    // one, whether or not the file exists.
    QTest::newRow("missing file: created, then emptied")
        << QByteArray() << Edits {writeString(u"S"_s, u"k"_s, u"v"_s), eraseSection(u"S"_s), deleteKey(u"T"_s, u"k"_s)};
    QTest::newRow("missing file: nothing to erase")
        << QByteArray() << Edits {eraseSection(u"S"_s), deleteKey(u"S"_s, u"k"_s)};
    // The delete brings a lone CR next to an empty line ending in LF, which a fresh read takes as one CR LF.
    QTest::newRow("lone CR meets an empty LF line")
        << QByteArray("[A]\rk=1\n\n[B]\r\n") << Edits {deleteKey(u"A"_s, u"k"_s), writeString(u"A"_s, u"z"_s, u"2"_s)};
    QTest::newRow("lone CR meets an empty LF line, UTF-16LE")
        << utf16(u"[A]\rk=1\n\n[B]\r\n"_s) << Edits {deleteKey(u"A"_s, u"k"_s), writeString(u"A"_s, u"z"_s, u"2"_s)};
}

void TestIniFile::batchEqualsSingleEdits()
{
    // Reads during a batch see its edits, the disk sees none of them until the commit, and then exactly the bytes
    // the same edits give one by one, each through an object that reads the file afresh.
    QFETCH(QByteArray, before);
    QFETCH(Edits, edits);
    const QString single = sandbox.path(u"single.ini"_s);
    const QString batched = sandbox.path(u"batched.ini"_s);
    for (const QString& file : {single, batched}) {
        QFile::remove(file);
        if (!before.isNull()) {
            Sandbox::writeFile(file, before);
        }
    }

    IniFile ini(batched);
    std::vector<std::unique_ptr<IniFile::Batch>> batches;
    // The outermost batch stays open over all edits and is committed only after the comparisons.
    batches.push_back(std::make_unique<IniFile::Batch>(ini));
    for (const Edit& edit : edits) {
        if (edit.kind == Edit::Kind::Begin) {
            batches.push_back(std::make_unique<IniFile::Batch>(ini));
        } else if (edit.kind == Edit::Kind::Commit) {
            // A committed inner batch is destroyed at once, leaving its enclosing batch on top.
            batches.back()->commit();
            batches.pop_back();
        } else {
            // A new object for each edit, so every single edit starts from the disk as the
            // previous one left it.
            IniFile fresh(single);
            edit.apply(fresh);
            edit.apply(ini);
        }
        // The batched file must not change, appear or vanish until the last commit.
        QCOMPARE(QFile::exists(batched), !before.isNull());
        QCOMPARE(Sandbox::readFile(batched), before);
    }
    const IniFile expected(single);
    // During the batch, its reads must already show the edits.
    QCOMPARE(ini.readSections(), expected.readSections());
    for (const QString& section : expected.readSections()) {
        QCOMPARE(ini.readSectionValues(section), expected.readSectionValues(section));
    }

    // The one commit that writes.
    batches.back()->commit();
    QCOMPARE(QFile::exists(batched), QFile::exists(single));
    QCOMPARE(Sandbox::readFile(batched), Sandbox::readFile(single));
}

void TestIniFile::droppedEdits()
{
    // A batch that ends without commit leaves the disk as it was, and what is read afterwards comes from the disk.
    const QString file = sandbox.path(u"dropped.ini"_s);
    const QByteArray before = "[A]\r\nx=1\r\n[B]\r\ny=2\r\n";
    Sandbox::writeFile(file, before);
    IniFile ini(file);
    {
        IniFile::Batch outer(ini);
        ini.writeString(u"A"_s, u"x"_s, u"2"_s);
        {
            IniFile::Batch inner(ini);
            ini.writeString(u"A"_s, u"z"_s, u"3"_s);
            ini.eraseSection(u"B"_s);
            QVERIFY(!ini.sectionExists(u"B"_s));
        }
        // The inner batch ended without commit, so its z=3 and the erase of B are gone, while the
        // outer batch's x=2 remains.
        QCOMPARE(ini.readSectionValues(u"A"_s), QStringList {u"x=2"_s});
        QCOMPARE(ini.readString(u"B"_s, u"y"_s, u"-"_s), u"2"_s);
    }
    QCOMPARE(Sandbox::readFile(file), before);
    // The outer batch has ended too, so the read goes to the disk and gets 1.
    QCOMPARE(ini.readString(u"A"_s, u"x"_s, u"-"_s), u"1"_s);

    // A write that fails leaves nothing behind; a commit that fails keeps the batch open: it may be tried
    // again, or dropped.
    const QString later = sandbox.path(u"later/x.ini"_s);
    IniFile pending(later);
    // The folder later does not exist, so the write throws, and the read below shows the value was
    // not kept either.
    QVERIFY_THROWS_EXCEPTION(Zla::Exception, pending.writeString(u"S"_s, u"k"_s, u"u"_s));
    QCOMPARE(pending.readString(u"S"_s, u"k"_s, u"-"_s), u"-"_s);
    {
        IniFile::Batch batch(pending);
        pending.writeString(u"S"_s, u"k"_s, u"v"_s);
        // The commit fails while the folder is missing; the batch stays open, its edit still
        // readable.
        QVERIFY_THROWS_EXCEPTION(Zla::Exception, batch.commit());
        QCOMPARE(pending.readString(u"S"_s, u"k"_s, u"-"_s), u"v"_s);
        QVERIFY(QDir().mkpath(sandbox.path(u"later"_s)));
        // Once the folder exists, the same batch commits.
        batch.commit();
    }
    QCOMPARE(Sandbox::readFile(later), QByteArray("[S]\r\nk=v\r\n"));
    {
        IniFile::Batch batch(pending);
        pending.writeString(u"S"_s, u"k"_s, u"w"_s);
        QVERIFY(QDir(sandbox.path(u"later"_s)).removeRecursively());
        // The folder vanishes before the commit; the batch then ends uncommitted, and its edit
        // goes with it.
        QVERIFY_THROWS_EXCEPTION(Zla::Exception, batch.commit());
    }
    // With no file left, the read gives the default rather than v or w.
    QCOMPARE(pending.readString(u"S"_s, u"k"_s, u"-"_s), u"-"_s);
    QVERIFY(!QFileInfo::exists(later));
}

QTEST_GUILESS_MAIN(TestIniFile)
void TestIniFile::encodingFaults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding"); // empty: read as meant
    // The length is given because the bytes hold zeros that would end a plain C string.
    const QByteArray utf16le("[\0A\0]\0\r\0\n\0x\0=\0\xF6\0", 18);
    QByteArray utf16be(utf16le.size(), '\0');
    // Swapping each pair of bytes turns the little-endian units into big-endian ones.
    for (qsizetype i = 0; i + 1 < utf16le.size(); i += 2) {
        utf16be[i] = utf16le[i + 1];
        utf16be[i + 1] = utf16le[i];
    }
    QTest::newRow("Windows-1252") << QByteArray("[A]\r\nx=\xF6\r\n") << QString();
    // Read as Windows-1252 by the profile API and here alike, "ö" as two characters in both.
    QTest::newRow("UTF-8 without mark") << QByteArray("[A]\r\nx=\xC3\xB6\r\n") << QString();
    QTest::newRow("UTF-16LE with mark") << QByteArray("\xFF\xFE") + utf16le << QString();
    // An empty file has no fault.
    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF[A]\r\nx=1\r\n") << u"UTF-8 mit Byte-Order-Mark"_s;
    QTest::newRow("UTF-16BE with mark") << QByteArray("\xFE\xFF") + utf16be << u"UTF-16 Big-Endian"_s;
    QTest::newRow("UTF-16LE without mark") << utf16le << u"UTF-16 ohne Byte-Order-Mark"_s;
    QTest::newRow("UTF-16BE without mark") << utf16be << u"UTF-16 ohne Byte-Order-Mark"_s;
}

void TestIniFile::encodingFaults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    // A local sandbox hides the member, so each row starts with no file and the first check sees
    // it missing.
    Sandbox sandbox;
    const QString file = sandbox.path(u"Tabelle.INI"_s);
    QCOMPARE(IniFile::encodingFault(file), QString()); // missing
    Sandbox::writeFile(file, bytes);
    const QString fault = IniFile::encodingFault(file);
    if (encoding.isEmpty()) {
        QCOMPARE(fault, QString());
    } else {
        // The fault names the detected encoding and the file's path.
        QCOMPARE(fault,
                 u"Die Datei ist als %1 gespeichert, in einer Kodierung, die der Planer nicht liest, wie sie "
                 "gemeint ist; auch hier kann ihr Inhalt fehlen oder falsch erscheinen. Bitte als ANSI "
                 "(Windows-1252) oder als Unicode (UTF-16 mit Byte-Order-Mark) speichern [%2]"_s.arg(encoding, file));
    }
}

#include "tst_IniFile.moc"
