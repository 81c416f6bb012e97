#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <typeinfo>

namespace Zla {

// The program's own failure: a German message, mostly a sentence followed by the offending value in brackets.
class Exception : public std::exception
{
public:
    explicit Exception(const QString& message);

    const QString& message() const noexcept { return text; }
    const char* what() const noexcept override { return utf8.constData(); }

    // The class name the error log shows; subclasses override it only where the log should tell them apart.
    virtual QString className() const { return QStringLiteral("Exception"); }

    // Class name and message of any caught exception, ours or the standard library's.
    static QString classNameOf(const std::exception& e);
    static QString messageOf(const std::exception& e);
    // The readable name of a type ("std::runtime_error", "KzLibraryCertificate").
    static QString typeName(const std::type_info& type);

private:
    QString text;
    QByteArray utf8;
};

} // namespace Zla
