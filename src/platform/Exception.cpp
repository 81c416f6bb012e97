/*
 * Keeps a message both as QString and as UTF-8 bytes, so what() returns a pointer that lives as
 * long as the exception. The static helpers name any std::exception: ours through className and
 * message, others through their demangled type name and what() read as local 8-bit text.
 */
#include "Exception.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace Zla {

Exception::Exception(const QString& message)
    : text(message)
    , utf8(message.toUtf8())
{
}

QString Exception::classNameOf(const std::exception& e)
{
    if (auto own = dynamic_cast<const Exception*>(&e)) {
        return own->className();
    }
    return typeName(typeid(e));
}

QString Exception::typeName(const std::type_info& type)
{
    const char* mangled = type.name();
    int status = 0;
    // __cxa_demangle allocates with malloc, hence free; a nonzero status falls back to the mangled
    // name.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

QString Exception::messageOf(const std::exception& e)
{
    if (auto own = dynamic_cast<const Exception*>(&e)) {
        return own->message();
    }
    return QString::fromLocal8Bit(e.what());
}

} // namespace Zla
