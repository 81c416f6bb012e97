#include "Numbers.h"

#include "Exception.h"

#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace Numbers {

bool tryParseInt(const QString& text, int& value)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(u'$')) {
        base = 16;
        digits = digits.mid(1);
    } else if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // Qt's conversion would also take blanks, a second sign or a second prefix.
    if (digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-') || digits.front().isSpace()
        || digits.back().isSpace() || (base == 16 && digits.startsWith(u"0x", Qt::CaseInsensitive))) {
        return false;
    }
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (!ok) {
        return false;
    }
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFULL) {
        value = static_cast<int>(static_cast<quint32>(magnitude));
        return true;
    }
    const qulonglong limit
        = negative ? qulonglong(std::numeric_limits<int>::max()) + 1 : std::numeric_limits<int>::max();
    if (magnitude > limit) {
        return false;
    }
    value = negative ? static_cast<int>(-static_cast<qlonglong>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

int toInt(const QString& text)
{
    int value = 0;
    if (!tryParseInt(text, value)) {
        throw Zla::Exception(u"'%1' ist kein gültiger Integerwert"_s.arg(text));
    }
    return value;
}

} // namespace Numbers
