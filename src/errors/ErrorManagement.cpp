#include "ErrorManagement.h"

#include "ErrorManagementTesting.h"
#include "Reporting.h"
#include "VersionInfo.h"
#include "platform/AnsiText.h"
#include "platform/Dialogue.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

void resetErrorManagementForTests()
{
    SingleInstance<KzErrorManagement>::reset();
}

KzErrorManagement* KzErrorManagement::getInstance()
{
    return SingleInstance<KzErrorManagement>::get();
}

KzErrorManagement::KzErrorManagement()
{
    logTimeStamp = Environment::now().toString(u"yyyy-MM-dd_hh-mm-ss"_s);
    logIn(Environment::programFolder());
    productVersion = QString::fromUtf8(VersionInfo::ProductVersion);
    if (!FileSystem::folderExists(logFolder) && !FileSystem::createFolder(logFolder)) {
        if (FileSystem::forceFolders(Environment::userFolder())) {
            logIn(Environment::userFolder());
        } else {
            Dialogue::instance().warn(u"Logverzeichnis konnte nicht erstellt werden."_s);
        }
    }
}

void KzErrorManagement::logIn(const QString& folder)
{
    logFolder = folder;
    logFileName = logFolder + u"ERROR_"_s + logTimeStamp + u".log"_s;
}

void KzErrorManagement::ReportException(const QString& senderClass, int level, const std::exception* exception,
                                        const QString& method, const QString& additionalMessage)
{
    const Zla::Exception missing(u"Exception nicht übergeben"_s);
    const std::exception& reported = exception ? *exception : missing;

    QStringList entry;
    entry << u"Class:@"_s + (senderClass.isEmpty() ? u"  -"_s : senderClass);
    entry << u"Method:@"_s + method;
    entry << u"Exception Class:@"_s + Zla::Exception::classNameOf(reported);
    entry << u"_Message:@"_s + Zla::Exception::messageOf(reported);
    if (!additionalMessage.isEmpty()) {
        const QStringList lines = AnsiText::splitLines(additionalMessage);
        if (lines.size() == 1) {
            entry << u"_Additional Message:@"_s + lines.first();
        } else {
            entry << u"_Additional Message:@"_s;
            entry << lines;
        }
    }
    writeLogEntry(level, entry);
}

void KzErrorManagement::writeLogEntry(int level, const QStringList& entryLines)
{
    if (level == 4 && !verbose) {
        return;
    }
    if (QFileInfo::exists(logFileName)) {
        logLines = AnsiText::readLines(logFileName);
    } else {
        // A deleted log starts again with what this run wrote so far, under a header of its own.
        logLines << u"Start: "_s + Environment::now().toString(u"dd.MM.yyyy hh:mm:ss"_s);
        if (!productVersion.isEmpty()) {
            logLines << productVersion;
        }
        if (!headerNote.isEmpty()) {
            logLines << headerNote;
        }
        logLines << QString(67, u'_') << QString();
    }
    logLines << Environment::now().toString(u"hh:mm:ss"_s) + u": "_s;
    logLines << entryLines;
    writeLog();
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

// Where the program's folder cannot be written (an installed program, a read-only share), the log goes to the user's
// own folder. A log that cannot be written anywhere is told once, naming it; it never ends the program.
void KzErrorManagement::writeLog()
{
    for (;;) {
        try {
            AnsiText::writeLines(logFileName, logLines);
            return;
        } catch (const std::exception& e) {
            const QString userFolder = Environment::userFolder();
            if (logFolder != userFolder && FileSystem::forceFolders(userFolder)) {
                logIn(userFolder);
                continue;
            }
            if (!unwritableTold) {
                unwritableTold = true;
                Dialogue::instance().warn(
                    u"Das Fehlerprotokoll konnte nicht geschrieben werden.\r\n%1"_s.arg(Zla::Exception::messageOf(e)));
            }
            return;
        }
    }
}

namespace Reporting {

QString positionText(const char* sourceFile, int line)
{
    QString unit = QString::fromUtf8(sourceFile);
    unit = unit.mid(std::max(unit.lastIndexOf(u'/'), unit.lastIndexOf(u'\\')) + 1);
    unit = unit.left(unit.lastIndexOf(u'.') < 0 ? unit.size() : unit.lastIndexOf(u'.'));
    return u"unit: Code\\KOB_Manager\\%1 line: %2"_s.arg(unit).arg(line);
}

namespace {

QString& newestFailure()
{
    static QString message;
    return message;
}

quint64& reportCount()
{
    static quint64 count = 0;
    return count;
}

} // namespace

QString lastFailure()
{
    return newestFailure();
}

Watch::Watch()
    : start(reportCount())
{
}

QString Watch::failure() const
{
    return reportCount() != start ? newestFailure() : QString();
}

QString Watch::withReason(const QString& text) const
{
    const QString reason = failure();
    return reason.isEmpty() ? text : text + u"\r\n"_s + reason;
}

bool Watch::tellUser(const QString& whatFailed) const
{
    if (failure().isEmpty()) {
        return false;
    }
    Dialogue::instance().warn(withReason(whatFailed));
    return true;
}

void report(const QString& senderClass, const char* className, const char* operation, const std::exception& e,
            const char* sourceFile, int line)
{
    newestFailure() = Zla::Exception::messageOf(e);
    ++reportCount();
    if (KzErrorManagement* manager = KzErrorManagement::getInstance()) {
        manager->ReportException(senderClass, 8, &e,
                                 QString::fromUtf8(className) + u"::"_s + QString::fromUtf8(operation),
                                 positionText(sourceFile, line));
    }
}

} // namespace Reporting
