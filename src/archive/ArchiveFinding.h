#pragma once

#include <QList>
#include <QString>

// What the check of one archive found: sound, unreadable as a whole, or with damaged entries.
struct ArchiveFinding
{
    struct Damage
    {
        QString entry; // the name as stored, "/" separated
        QString reason;
    };

    QString archive; // the full path
    QString failure; // why the archive as a whole cannot be read; empty when it can
    QList<Damage> damaged;

    bool sound() const { return failure.isEmpty() && damaged.isEmpty(); }
    // In German: the reason, or each damaged entry with its reason; empty when sound.
    QString text() const;
};
