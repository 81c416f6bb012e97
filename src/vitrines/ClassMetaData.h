#pragma once

#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <memory>

class KzClassVitrineData;

// The display-case type catalogue "Vitrines.INI" of the library being edited: one section per type and the two
// index sections of active and inactive types. Reading only; KzClassEditMetaData writes.
class KzClassMetaData
{
public:
    static constexpr char ClassName[] = "KzClassMetaData";

    KzClassMetaData();
    virtual ~KzClassMetaData();

    // "key=value" lines of a section, in file order.
    QStringList getVitrineTyps(const QString& section);
    QStringList getActiveVitrineTyps();
    QStringList getInactiveVitrineTyps();
    // A record with every field from the type's section (defaults for missing keys); nullptr for an empty name.
    std::unique_ptr<KzClassVitrineData> GetVitrineTypData(const QString& name);

    // The library's train-count table: "key=value" lines of a section, read anew whenever the table file has
    // changed.
    QStringList getDimensionsOfWidth(const QString& section);
    QStringList getDimensionsOfWidth1050();
    QStringList getDimensionsOfWidth1065();
    // The train count whose height equals the given one exactly; 0 when none. Only widths 1050 and 1065.
    int GetMaxTrainCountFromHightAndWidth(int height, int width);

    const QString& fileName() const { return catalogue->fileName(); }
    // Why the catalogue may not be written, as IniFile::encodingFault gives it; empty while it may.
    QString catalogueFault() const { return catalogue->encodingFault(); }
    // The catalogue and the lookup tables beside it that the planner would read otherwise than meant, a text each
    // naming the file and the reason.
    QStringList encodingFaults() const;

protected:
    // Empty file name when there is no library.
    std::unique_ptr<IniFile> catalogue;

private:
    // The library's "Vitrines" folder, where the lookup tables lie beside the catalogue; empty without a library.
    QString vitrinesFolder;
};
