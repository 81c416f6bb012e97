#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class IniDocument;

// An INI file that behaves as the Windows profile API does, because the planner reads our files through that
// API and libraries carry files written by it. Every read looks at the file as it is on disk now; every
// write changes only the lines it must, keeps every other byte, and replaces the file atomically. Lines are
// Windows-1252, or UTF-16LE in a file that starts with that byte-order mark; a new file is Windows-1252.
//
// The parsed file is kept between calls: each call asks the file system for size and modification time and
// reads the file again only when they changed. A file another program wrote within the last few seconds is
// compared byte for byte as well, because a change of the same size within one step of the file system's clock
// keeps both; what the object wrote itself it knows. Reads therefore change the object's cache: an object belongs
// to one thread.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    const QString& fileName() const { return filePath; }

    // Why the profile API would not read the file as it is meant, in German, naming the file: saved as UTF-8 with
    // a byte-order mark, as UTF-16 big-endian, or as UTF-16 without a byte-order mark. Such a file must not be
    // written to: lines added in Windows-1252 would make it worse. Empty for a file in Windows-1252 or in UTF-16LE
    // with its byte-order mark, and for one that is missing.
    static QString encodingFault(const QString& fileName);
    // The same of this object's file, from the bytes it has read.
    QString encodingFault() const;

    // The default comes back without its trailing blanks, as the profile API gives it.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;

    // Writes throw Exception when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    QStringList readSections() const;
    // Key names of the first section of that name, duplicates included, in the file's spelling.
    QStringList readSection(const QString& section) const;
    // "key=value" for each key of readSection, the value as readString gives it.
    QStringList readSectionValues(const QString& section) const;
    // As the toolkit defines them: a section exists when it holds a key.
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

    // Groups edits so that the file is replaced once:
    //
    //     IniFile::Batch batch(ini);
    //     ini.eraseSection(...); ini.writeString(...); ...
    //     batch.commit();
    //
    // While a batch is open, writes, erasures and deletions change only the object's copy, and reads see them;
    // reads look at the disk once, when the outermost batch opens.
    // commit() of the outermost batch applies them to the file as it is on disk then, just as the same single
    // edits would (what another program wrote meanwhile stays), and replaces the file once; it throws Exception
    // when the file cannot be written, and the batch stays open, so commit may be tried again. A batch that ends
    // without commit discards its edits, and those of the batches committed inside it; where there were any, the
    // next call reads the disk. Batches nest; each ends before the one it was opened in.
    class Batch
    {
    public:
        explicit Batch(IniFile& file);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        void commit();

    private:
        IniFile& ini;
        std::size_t mark;
        int level;
        bool open = true;
    };

private:
    struct Edit;
    struct State;

    IniDocument& document() const;
    // The disk as it is now, with the edits of the open batches applied.
    IniDocument& freshDocument() const;
    void edit(Edit edit);
    void save();

    QString filePath;
    std::unique_ptr<State> fileState;
};
