#pragma once

#include <QString>
#include <QStringList>

// The steps of a publication on disk, each of which a kill may interrupt. The published state is packed beside
// the backup archive as "<version text>.ZIP.publish"; once its copy is whole in the approval folder the version
// has reached the planners, and the staged archive takes the backup archive's place; last, older approval
// archives go. A start finishes what a killed publication left after its copy was made, and removes the rest.
class Publication
{
public:
    static constexpr char ClassName[] = "Publication";

    static QString stagedOf(const QString& archive);

    // Places the staged archive in the approval folder under the archive's name. An approval archive of that name
    // is never replaced: one with the same bytes is taken as the copy, one with others is refused. Throws
    // Exception.
    static void approve(const QString& staged, const QString& approvalFolder, const QString& archiveName);
    // The staged archive replaces the backup archive, then every other archive of the approval folder goes.
    // Throws Exception; what was done stays done.
    static void complete(const QString& staged, const QString& archive, const QString& approvalFolder);

    // For the holder of the lock, at start, before a version is chosen: a staged archive whose copy lies whole in
    // the approval folder completes its publication, any other is removed; where the newest backup archive is
    // published and lies in the approval folder with the same bytes, the other approval archives go. Without an
    // approval folder nothing can be judged and nothing is touched. Returns what could not be done, in German.
    static QStringList finishAtStart(const QString& backupFolder, const QString& approvalFolder);

    // True when both files hold the same bytes. Throws Exception when one cannot be read.
    static bool sameBytes(const QString& first, const QString& second);
};
