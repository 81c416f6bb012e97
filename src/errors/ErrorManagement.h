#pragma once

#include "platform/SingleInstance.h"

#include <QString>
#include <QStringList>
#include <exception>

// The run's error log "ERROR_<time stamp>.log" in the program folder, or in the user's own folder of the program
// where the program's folder cannot be written. It shows nothing but its own failure; the caller of a failed
// operation decides what the user sees. Created by the first report, so a run without failures writes no log.
class KzErrorManagement
{
public:
    // Nullptr when the instance cannot be made; the caller then reports nothing.
    static KzErrorManagement* getInstance();

    // An empty senderClass means no sender; a null exception is reported as "Exception nicht übergeben".
    void ReportException(const QString& senderClass, int level, const std::exception* exception, const QString& method,
                         const QString& additionalMessage);

    const QString& LogFileName() const { return logFileName; }

private:
    KzErrorManagement();

    void writeLogEntry(int level, const QStringList& entryLines);
    void writeLog();
    void logIn(const QString& folder);

    QStringList logLines;
    QString logFileName;
    QString logFolder;
    QString logTimeStamp;
    QString productVersion;
    QString headerNote;
    bool verbose = false;
    bool unwritableTold = false;

    friend class SingleInstance<KzErrorManagement>;
};
