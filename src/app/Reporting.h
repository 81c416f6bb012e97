#pragma once

#include <QString>
#include <exception>

// The one way an operation reports what it caught: to the error log, as "<class>::<operation>", with the position
// "unit: Code\KOB_Manager\<unit> line: <n>" where the unit is the source file's base name. The reporting class
// declares `static constexpr char ClassName[] = "KzSysEdit";`.
//
//     try { ... } catch (const std::exception& e) { KZ_REPORT(e); }
namespace Reporting {

QString positionText(const char* sourceFile, int line);
void report(const char* senderClass, const char* className, const char* operation, const std::exception& e,
            const char* sourceFile, int line);

} // namespace Reporting

#define KZ_REPORT(e) ::Reporting::report(ClassName, ClassName, __func__, (e), __FILE__, __LINE__)
// For operations without an object: the log shows no sender.
#define KZ_REPORT_STATIC(e) ::Reporting::report(nullptr, ClassName, __func__, (e), __FILE__, __LINE__)
