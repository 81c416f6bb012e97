#include "ClassMetaData.h"

#include "ClassVitrineData.h"
#include "LookupTables.h"
#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/LibraryLayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Without a library there is no file to read: every key is missing.
QString readText(const IniFile& file, const QString& section, const QString& key, const QString& fallback)
{
    return file.fileName().isEmpty() ? fallback : file.readString(section, key, fallback);
}

int readNumber(const IniFile& file, const QString& section, const QString& key, int fallback)
{
    return file.fileName().isEmpty() ? fallback : file.readInteger(section, key, fallback);
}

bool readFlag(const IniFile& file, const QString& section, const QString& key, bool fallback)
{
    return file.fileName().isEmpty() ? fallback : file.readBool(section, key, fallback);
}

} // namespace

KzClassMetaData::KzClassMetaData()
{
    QString fileName;
    try {
        // Without a library there is no folder: the catalogue then reads as empty and refuses every write, rather
        // than touch a "Vitrines.INI" in the current folder.
        vitrinesFolder = KzSysEdit::required().getWorkingPathOfVitrines();
        if (!vitrinesFolder.isEmpty()) {
            fileName = FileSystem::resolveCase(vitrinesFolder + LibraryLayout::Catalogue::fileName());
        }
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    catalogue = std::make_unique<IniFile>(fileName);
}

KzClassMetaData::~KzClassMetaData() = default;

QStringList KzClassMetaData::encodingFaults() const
{
    QStringList faults;
    if (const QString fault = catalogueFault(); !fault.isEmpty()) {
        faults << fault;
    }
    for (const QString& table : {LookupTables::TrainCountTable, LookupTables::PrintSizeTable}) {
        if (vitrinesFolder.isEmpty()) {
            break;
        }
        if (const QString fault = IniFile::encodingFault(FileSystem::resolveCase(vitrinesFolder + table));
            !fault.isEmpty()) {
            faults << fault;
        }
    }
    return faults;
}

QStringList KzClassMetaData::getVitrineTyps(const QString& section)
{
    try {
        return catalogue->fileName().isEmpty() ? QStringList() : catalogue->readSectionValues(section);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QStringList KzClassMetaData::getActiveVitrineTyps()
{
    return getVitrineTyps(LibraryLayout::Catalogue::activeList());
}

QStringList KzClassMetaData::getInactiveVitrineTyps()
{
    return getVitrineTyps(LibraryLayout::Catalogue::inactiveList());
}

std::unique_ptr<KzClassVitrineData> KzClassMetaData::GetVitrineTypData(const QString& name)
{
    std::unique_ptr<KzClassVitrineData> record;
    try {
        const QString section = name.trimmed();
        if (section.isEmpty()) {
            return nullptr;
        }
        const IniFile& file = *catalogue;
        // A type without "active" counts as active here, though the index rebuild lists it as inactive.
        record = std::make_unique<KzClassVitrineData>(
            section, readFlag(file, section, LibraryLayout::Catalogue::active(), true));
        record->SetPrintHeight(readNumber(file, section, LibraryLayout::Catalogue::height(), 960));
        record->SetPrintWidth(readNumber(file, section, LibraryLayout::Catalogue::width(), 1050));
        record->SetPaperHeight(readNumber(file, section, LibraryLayout::Catalogue::height(), 960), false);
        record->SetPaperWidth(readNumber(file, section, LibraryLayout::Catalogue::width(), 1050), false);
        record->SetIlluminated(readFlag(file, section, LibraryLayout::Catalogue::illuminated(), false));
        record->SetVitrineStyle(readText(file, section, LibraryLayout::Catalogue::style(), u"Einfachvitrine"_s));
        record->SetPositionLineWidth(readNumber(file, section, LibraryLayout::Catalogue::lineWidth(), 2));
        record->SetPositionLineColor(readText(file, section, LibraryLayout::Catalogue::lineColor(), u"clRed"_s));
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return record;
}

QStringList KzClassMetaData::getDimensionsOfWidth(const QString& section)
{
    try {
        return LookupTables::sectionLines(vitrinesFolder, LookupTables::TrainCountTable, section);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return {};
}

QStringList KzClassMetaData::getDimensionsOfWidth1050()
{
    return getDimensionsOfWidth(u"WIDTH_1050"_s);
}

QStringList KzClassMetaData::getDimensionsOfWidth1065()
{
    return getDimensionsOfWidth(u"WIDTH_1065"_s);
}

int KzClassMetaData::GetMaxTrainCountFromHightAndWidth(int height, int width)
{
    try {
        QStringList lines;
        if (width == 1065) {
            lines = getDimensionsOfWidth1065();
        } else if (width == 1050) {
            lines = getDimensionsOfWidth1050();
        } else {
            throw Zla::Exception(
                u"Es sind nur die Breiten 1050 / 1065 zugelassen. Es wurde [ %1 ] übergeben."_s.arg(width));
        }
        return LookupTables::exactCount(lines, height);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
    return 0;
}
