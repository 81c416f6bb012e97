// The INI parser under random files: bytes go to disk as an INI file and come back through IniFile, which must
// keep what holds for any file: the listings agree with the reads, a write reads back and leaves every other
// value as it was, a second object reading the disk sees what the first one sees, and a batch gives the bytes
// of the same edits made one by one.
#include "platform/AnsiText.h"
#include "platform/IniDocument.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void broken(const char* what, const QString& detail)
{
    std::fprintf(stderr, "IniFile: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

void check(bool holds, const char* what, const QString& detail = QString())
{
    if (!holds) {
        broken(what, detail);
    }
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
          "the fixture cannot write", path);
}

QString show(const QByteArray& bytes)
{
    QString text;
    for (const char byte : bytes) {
        const auto b = char16_t(quint8(byte));
        text += b >= 0x20 && b < 0x7F ? QString(QChar(b)) : u"\\x%1"_s.arg(uint(b), 2, 16, QChar(u'0'));
    }
    return text;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// What a read gives for a value written: blanks and tabs cut, then one pair of matching quotes.
QString readsAs(const QString& value)
{
    const QString text = IniDocument::trimmed(value);
    if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front()) {
        return text.mid(1, text.size() - 2);
    }
    return text;
}

// Every section as listed, with its key=value listing.
using Snapshot = std::vector<std::pair<QString, QStringList>>;

QString show(const Snapshot& snapshot)
{
    QString text;
    for (const auto& [section, values] : snapshot) {
        text += u'[' + section + u"] "_s + values.join(u" | "_s) + u'\n';
    }
    return text;
}

// Also checks that the listings agree with the single reads.
Snapshot snapshot(const IniFile& ini)
{
    Snapshot result;
    for (const QString& section : ini.readSections()) {
        const QStringList keys = ini.readSection(section);
        const QStringList values = ini.readSectionValues(section);
        check(keys.size() == values.size(), "keys and key=value listing differ in length", section);
        check(ini.sectionExists(section) == !keys.isEmpty(), "sectionExists disagrees with the key list", section);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            check(ini.valueExists(section, keys[i]), "a listed key does not exist", keys[i]);
            const QString value = ini.readString(section, keys[i], u"\x01"_s);
            check(values[i] == keys[i] + u'=' + value, "listing and read differ", values[i] + u" / "_s + value);
        }
        result.emplace_back(section, values);
    }
    return result;
}

// What the snapshot must become when section/key is written with value.
Snapshot afterWrite(Snapshot before, const QString& section, const QString& key, const QString& value)
{
    const QString name = IniDocument::trimmed(section);
    const QString keyName = IniDocument::trimmed(key);
    const QString read = readsAs(value);
    bool sectionFound = false;
    for (auto& [listed, values] : before) {
        if (!sameName(listed, name)) {
            continue;
        }
        sectionFound = true;
        bool keyFound = false;
        for (QString& entry : values) {
            const QString entryKey = entry.left(entry.indexOf(u'='));
            if (sameName(entryKey, keyName)) {
                entry = entryKey + u'=' + read; // a duplicate key lists the first one's value
                keyFound = true;
            }
        }
        if (!keyFound) {
            values.append(keyName + u'=' + read);
        }
    }
    if (!sectionFound) {
        before.emplace_back(name, QStringList {keyName + u'=' + read});
    }
    return before;
}

// Text from the input without line ends, so that it stays on its line; every such character has its byte.
QString text(const QByteArray& bytes, qsizetype from, qsizetype length)
{
    QString result = AnsiText::decode(bytes.mid(std::max<qsizetype>(from, 0), length));
    result.replace(u'\r', u' ').replace(u'\n', u' ');
    return result;
}

// A name the file cannot mistake for something else: a key holds no '=' and starts no comment or header.
QString keyName(QString name, const QString& fallback)
{
    name = IniDocument::trimmed(name.remove(u'='));
    return name.isEmpty() || name.startsWith(u';') || name.startsWith(u'[') ? fallback : name;
}

QString pick(const QStringList& names, std::size_t n, const QString& fallback)
{
    return names.isEmpty() ? fallback : names[qsizetype(n % std::size_t(names.size()))];
}

struct Edit
{
    char kind; // 'w'rite, 'e'rase, 'd'elete
    QString section;
    QString key;
    QString value;

    void applyTo(IniFile& ini) const
    {
        if (kind == 'w') {
            ini.writeString(section, key, value);
        } else if (kind == 'e') {
            ini.eraseSection(section);
        } else {
            ini.deleteKey(section, key);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    check(folder.isValid(), "no temporary folder");
    const QString path = folder.filePath(u"fuzz.ini"_s);
    const QString single = folder.filePath(u"single.ini"_s);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray bom("\xFF\xFE", 2);
    writeAll(path, input);

    // Reading.
    IniFile ini(path);
    const Snapshot before = snapshot(ini);
    const QStringList sections = ini.readSections();
    std::size_t seed = 0;
    for (const char byte : input) {
        seed = seed * 131 + quint8(byte);
    }

    // One write, into a section and key of the file where it has some, else into new ones named from its bytes.
    const QString section = pick(sections, seed, text(input, 0, 6));
    const QString key = keyName(pick(ini.readSection(section), seed / 7, text(input, 3, 5)), u"k"_s);
    const QString value = text(input, input.size() - 12, 12);
    ini.writeString(section, key, value);
    const QByteArray written = readAll(path);
    check(written.startsWith(bom) == input.startsWith(bom), "the encoding changed");
    check(ini.readString(section, key, u"\x01"_s) == readsAs(value), "a write does not read back",
          section + u" / "_s + key + u" / "_s + value);
    const Snapshot expected = afterWrite(before, section, key, value);
    const Snapshot after = snapshot(ini);
    check(after == expected, "a write changed more than its value", show(after) + u"--- expected\n"_s + show(expected));
    check(snapshot(IniFile(path)) == after, "the disk reads otherwise than the object that wrote it");
    ini.writeString(section, key, value);
    check(readAll(path) == written, "the same write again changed the file");

    // A batch against the same edits one by one, each through an object that reads the file afresh.
    const QString other = text(input, input.size() / 2, 7);
    const std::vector<Edit> edits = {
        {'e', pick(sections, seed / 3, other), QString(), QString()},
        {'w', other, keyName(text(input, input.size() / 3, 4), u"n"_s), text(input, 1, 9)},
        {'d', section, key, QString()},
        {'w', section, keyName(other, u"m"_s), value},
    };
    writeAll(single, written);
    for (const Edit& edit : edits) {
        IniFile fresh(single);
        edit.applyTo(fresh);
    }
    {
        IniFile::Batch batch(ini);
        for (const Edit& edit : edits) {
            edit.applyTo(ini);
        }
        check(readAll(path) == written, "an open batch reached the disk");
        check(snapshot(ini) == snapshot(IniFile(single)), "an open batch reads otherwise than the single edits");
        batch.commit();
    }
    check(readAll(path) == readAll(single), "a batch wrote other bytes than the single edits",
          show(readAll(path)) + u"\n--- single edits\n"_s + show(readAll(single)));
    const Edit& last = edits.back();
    check(IniFile(path).readString(last.section, last.key, u"\x01"_s) == readsAs(last.value),
          "the batch's last write does not read back");
    return 0;
}
