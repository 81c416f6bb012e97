#include "IniFile.h"

#include "FileSystem.h"
#include "IniDocument.h"
#include "Numbers.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// Times in steps of 100 ns since 1970: the finest Windows keeps, and fine enough for any file system's clock.
using Ticks = std::chrono::duration<qint64, std::ratio<1, 10'000'000>>;

// FAT keeps modification times in steps of two seconds; a file younger than this may still change without a
// new time, and with the same size without a new stamp.
constexpr Ticks Settling = std::chrono::seconds(3);

// GetPrivateProfileString cuts the default's trailing blanks, and only those.
QString withoutTrailingBlanks(const QString& text)
{
    qsizetype size = text.size();
    while (size > 0 && text.at(size - 1) == u' ') {
        --size;
    }
    return text.first(size);
}

} // namespace

struct IniFile::Edit
{
    enum class Kind { Write, EraseSection, DeleteKey };

    Kind kind;
    QString section;
    QString key;
    QString value;

    // Whether the file would be replaced if this were a single edit.
    bool applyTo(IniDocument& document) const
    {
        switch (kind) {
        case Kind::Write:
            document.write(section, key, value);
            return true;
        case Kind::EraseSection:
            return document.eraseSection(section);
        case Kind::DeleteKey:
            return document.deleteKey(section, key);
        }
        return false;
    }
};

struct IniFile::State
{
    // What the file system tells without opening the file; taken before reading, so that a change after
    // it shows on the next look. One call each read, with the finest time the system keeps.
    struct Stamp
    {
        bool exists = false;
        qint64 size = 0;
        Ticks modified {};

        bool operator==(const Stamp&) const = default;
    };

    Stamp stampNow() const
    {
#ifdef Q_OS_WIN
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
            return {};
        }
        const qint64 since1601
            = (qint64(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        const qint64 from1601To1970 = 116'444'736'000'000'000;
        return {true, (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow, Ticks(since1601 - from1601To1970)};
#else
        struct stat data;
        if (::stat(path.c_str(), &data) != 0) {
            return {};
        }
        return {true, qint64(data.st_size),
                Ticks(qint64(data.st_mtim.tv_sec) * 10'000'000 + data.st_mtim.tv_nsec / 100)};
#endif
    }

    std::filesystem::path path;
    Stamp stamp;
    bool settled = false; // old enough that an unchanged stamp means unchanged bytes
    QByteArray disk; // the bytes last read or written
    std::optional<IniDocument> document; // disk with the pending edits applied
    std::vector<Edit> pending; // edits of the open batches, applied again when the disk changes
    bool pendingSave = false;
    int batchDepth = 0;
};

namespace {

QString encodingFaultOf(const QByteArray& head, const QString& fileName)
{
    QString encoding;
    if (head.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringLiteral("UTF-8 mit Byte-Order-Mark");
    } else if (head.startsWith("\xFE\xFF")) {
        encoding = QStringLiteral("UTF-16 Big-Endian");
    } else if (!head.startsWith("\xFF\xFE") && head.contains('\0')) {
        // No text in Windows-1252 holds a zero byte; every ASCII character in UTF-16 does.
        encoding = QStringLiteral("UTF-16 ohne Byte-Order-Mark");
    } else {
        return {};
    }
    return QStringLiteral("Die Datei ist als %1 gespeichert, in einer Kodierung, die der Planer nicht liest, wie sie "
                          "gemeint ist; auch hier kann ihr Inhalt fehlen oder falsch erscheinen. Bitte als ANSI "
                          "(Windows-1252) oder als Unicode (UTF-16 mit Byte-Order-Mark) speichern [%2]")
        .arg(encoding, fileName);
}

constexpr qint64 EncodingHead = 4096;

} // namespace

QString IniFile::encodingFault(const QString& fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return encodingFaultOf(file.read(EncodingHead), fileName);
}

QString IniFile::encodingFault() const
{
    document(); // the bytes on disk as they are now, read only where they changed
    return encodingFaultOf(fileState->disk.first(std::min<qsizetype>(fileState->disk.size(), EncodingHead)), filePath);
}

IniFile::IniFile(const QString& fileName)
    : filePath(fileName)
    , fileState(std::make_unique<State>())
{
    fileState->path = QFileInfo(fileName).filesystemFilePath();
}

IniFile::~IniFile() = default;

IniDocument& IniFile::document() const
{
    State& state = *fileState;
    // A batch looked at the disk when it began, and its commit looks again: the reads between, thousands for a
    // large catalogue, need not read a young file each time.
    if (state.batchDepth > 0 && state.document) {
        return *state.document;
    }
    return freshDocument();
}

IniDocument& IniFile::freshDocument() const
{
    State& state = *fileState;
    const Ticks now = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    const State::Stamp stamp = state.stampNow();
    if (state.document && stamp == state.stamp && state.settled) {
        return *state.document;
    }
    QByteArray bytes;
    if (QFile file(filePath); stamp.exists && file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll(); // a missing or unreadable file reads as empty, as the profile API has it
    }
    state.stamp = stamp;
    state.settled = !stamp.exists || now - stamp.modified > Settling;
    if (!state.document || bytes != state.disk) {
        state.disk = std::move(bytes);
        state.document.emplace(state.disk);
        state.pendingSave = false;
        for (const Edit& edit : state.pending) {
            state.pendingSave |= edit.applyTo(*state.document);
        }
    }
    return *state.document;
}

void IniFile::edit(Edit edit)
{
    State& state = *fileState;
    if (state.batchDepth == 0) {
        if (edit.applyTo(document())) {
            save();
        }
        return;
    }
    // No need to look at the disk: the commit applies the edits again if it changed meanwhile.
    state.pendingSave |= edit.applyTo(state.document ? *state.document : document());
    state.pending.push_back(std::move(edit));
}

void IniFile::save()
{
    State& state = *fileState;
    QByteArray bytes = state.document->bytes();
    if (bytes == state.disk && state.stamp.exists) {
        return;
    }
    try {
        FileSystem::writeFileSafely(filePath, bytes);
    } catch (...) {
        state.document.reset(); // ahead of the disk now
        throw;
    }
    // What this object wrote it knows: the stamp taken now tells a later change by another program, which would
    // have to land within the same tick of the file system's clock and keep the size to pass unseen.
    state.stamp = state.stampNow();
    state.settled = true;
    state.disk = std::move(bytes);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const IniDocument& document = this->document();
    const int line = document.findKey(section, key);
    return line < 0 ? withoutTrailingBlanks(defaultValue) : IniDocument::unquoted(document.at(line).value);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    int value = defaultValue;
    return Numbers::tryParseInt(readString(section, key, QString()), value) ? value : defaultValue;
}

bool IniFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    edit({Edit::Kind::Write, section, key, value});
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::readSections() const
{
    return document().sections();
}

QStringList IniFile::readSection(const QString& section) const
{
    return document().keysOf(section);
}

QStringList IniFile::readSectionValues(const QString& section) const
{
    return document().keyValuesOf(section, &IniDocument::unquoted);
}

bool IniFile::sectionExists(const QString& section) const
{
    return !readSection(section).isEmpty();
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    return document().findKey(section, key) >= 0;
}

void IniFile::eraseSection(const QString& section)
{
    edit({Edit::Kind::EraseSection, section, QString(), QString()});
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    edit({Edit::Kind::DeleteKey, section, key, QString()});
}

IniFile::Batch::Batch(IniFile& file)
    : ini(file)
    , mark(file.fileState->pending.size())
    , level(++file.fileState->batchDepth)
{
    if (level == 1) {
        file.freshDocument();
    }
}

IniFile::Batch::~Batch()
{
    if (!open) {
        return;
    }
    State& state = *ini.fileState;
    Q_ASSERT(level == state.batchDepth);
    if (state.pending.size() > mark) {
        state.pending.erase(state.pending.begin() + std::ptrdiff_t(mark), state.pending.end());
        state.document.reset(); // the next call reads the disk and applies what the outer batches still hold
    }
    --state.batchDepth;
}

void IniFile::Batch::commit()
{
    if (!open) {
        return;
    }
    State& state = *ini.fileState;
    Q_ASSERT(level == state.batchDepth);
    if (state.batchDepth == 1) {
        ini.freshDocument(); // applies the edits to what another program wrote meanwhile
        if (state.pendingSave) {
            ini.save();
        }
        state.pending.clear();
        state.pendingSave = false;
    }
    --state.batchDepth;
    open = false;
}
