#pragma once

#include "platform/Exception.h"

#include <QString>
#include <exception>
#include <type_traits>
#include <typeinfo>

// The one way an operation reports what it caught: to the error log, as "<class>::<operation>", with the position
// "unit: Code\KOB_Manager\<unit> line: <n>" where the unit is the source file's base name. The reporting class
// declares `static constexpr char ClassName[] = "KzSysEdit";`.
//
//     try { ... } catch (const std::exception& e) { KZ_REPORT(e); }
namespace Reporting {

QString positionText(const char* sourceFile, int line);
// The message of the newest report of the run: what a window tells the user when an operation it started failed.
QString lastFailure();

// Watches the reports from its making on: a window starts one before an operation and tells the user the reason
// of a failure reported meanwhile, never an older one.
class Watch
{
public:
    Watch();
    // The newest failure reported since the watch began; empty when there was none.
    QString failure() const;
    // When a failure was reported since the watch began, the user reads what did not work and why, in a warning.
    // True when there was one.
    bool tellUser(const QString& whatFailed) const;
    // The text with the reason on the next line, where a failure was reported since the watch began: what every
    // message the user sees about a failure says.
    QString withReason(const QString& text) const;

private:
    quint64 start;
};
// Empty senderClass: no sender.
void report(const QString& senderClass, const char* className, const char* operation, const std::exception& e,
            const char* sourceFile, int line);

// The log names the sender by its class as it runs: an operation inherited from a base class reports the
// derived class as sender and the base class in the method name.
template<typename T> QString senderName(const T* sender, const char* className)
{
    if constexpr (std::is_polymorphic_v<T>) {
        return Zla::Exception::typeName(typeid(*sender));
    } else {
        return QString::fromUtf8(className);
    }
}

} // namespace Reporting

#define KZ_REPORT(e)                                                                                                   \
    ::Reporting::report(::Reporting::senderName(this, ClassName), ClassName, __func__, (e), __FILE__, __LINE__)
// For a helper that serves several operations: the log names the operation the caller gives.
#define KZ_REPORT_AS(operation, e)                                                                                     \
    ::Reporting::report(::Reporting::senderName(this, ClassName), ClassName, (operation), (e), __FILE__, __LINE__)
// For operations without an object: the log shows no sender.
#define KZ_REPORT_STATIC(e) ::Reporting::report(QString(), ClassName, __func__, (e), __FILE__, __LINE__)
