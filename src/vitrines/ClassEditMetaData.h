#pragma once

#include "ClassMetaData.h"

// Writes the catalogue: every change reaches the file before the operation returns, and the two index
// sections are rebuilt from the type sections after each one.
class KzClassEditMetaData : public KzClassMetaData
{
public:
    static constexpr char ClassName[] = "KzClassEditMetaData";

    // A new, inactive type holding only its "active" key. False for an empty name, a name that exists in any
    // case, or one that cannot be a section name (the user is told why).
    bool AddVitrineType(const QString& name);
    // All seven keys of the record into its section; creates the section when missing.
    bool SaveVitrineType(const KzClassVitrineData& record);
    // Erases the type's section. Throws Exception.
    void DeleteVitrineType(const QString& name);
    // "ACTIVE_VITRINES" and "INACTIVE_VITRINES" anew from the type sections, in file order, numbered from 0.
    // Throws Exception.
    void UpdateVitrineLists();
};
