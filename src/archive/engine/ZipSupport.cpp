/*
 * Turns libzip's failures into text for the user and into thrown Zla::Exception objects, and opens
 * archives as owning handles. germanText maps the libzip codes it knows to German messages.
 * errorText falls back to libzip's own text for the others and appends the system's reason where
 * libzip records one. Both fail overloads build "text [where]" and throw, so open returns a Handle
 * only for a non-null archive.
 */
#include "ZipSupport.h"

#include "platform/Exception.h"
#include "platform/FileSystem.h"

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace Zip {

namespace {

// libzip's failures as the user reads them; the system's reason follows where libzip has one.
QString germanText(int code)
{
    // Codes not listed here give an empty string, which errorText takes as the sign to use
    // libzip's own wording instead.
    switch (code) {
    case ZIP_ER_MULTIDISK:
        return u"Mehrteilige Archive werden nicht unterstützt"_s;
    case ZIP_ER_RENAME:
        return u"Die temporäre Datei konnte nicht umbenannt werden"_s;
    case ZIP_ER_CLOSE:
        return u"Das Archiv konnte nicht geschlossen werden"_s;
    case ZIP_ER_SEEK:
        return u"Fehler beim Positionieren im Archiv"_s;
    case ZIP_ER_READ:
        return u"Lesefehler"_s;
    case ZIP_ER_WRITE:
        return u"Schreibfehler"_s;
    case ZIP_ER_CRC:
        return u"Prüfsummenfehler: der Inhalt ist beschädigt"_s;
    case ZIP_ER_ZIPCLOSED:
        return u"Das Archiv ist bereits geschlossen"_s;
    case ZIP_ER_NOENT:
        return u"Die Datei ist nicht vorhanden"_s;
    case ZIP_ER_EXISTS:
        return u"Die Datei ist bereits vorhanden"_s;
    case ZIP_ER_OPEN:
        return u"Die Datei kann nicht geöffnet werden"_s;
    case ZIP_ER_TMPOPEN:
        return u"Die temporäre Datei kann nicht angelegt werden"_s;
    case ZIP_ER_ZLIB:
        return u"Fehler beim Entpacken der Daten"_s;
    case ZIP_ER_MEMORY:
        return u"Nicht genügend Arbeitsspeicher"_s;
    case ZIP_ER_COMPNOTSUPP:
        return u"Das Komprimierungsverfahren wird nicht unterstützt"_s;
    case ZIP_ER_EOF:
        return u"Unerwartetes Dateiende"_s;
    case ZIP_ER_NOZIP:
        return u"Die Datei ist kein ZIP-Archiv"_s;
    case ZIP_ER_INCONS:
        return u"Das Archiv ist in sich widersprüchlich"_s;
    case ZIP_ER_REMOVE:
        return u"Die Datei kann nicht gelöscht werden"_s;
    case ZIP_ER_ENCRNOTSUPP:
        return u"Das Verschlüsselungsverfahren wird nicht unterstützt"_s;
    case ZIP_ER_RDONLY:
        return u"Das Archiv ist schreibgeschützt"_s;
    case ZIP_ER_NOPASSWD:
        return u"Das Archiv verlangt ein Kennwort"_s;
    case ZIP_ER_WRONGPASSWD:
        return u"Falsches Kennwort"_s;
    case ZIP_ER_COMPRESSED_DATA:
        return u"Die komprimierten Daten sind beschädigt"_s;
    default:
        return QString();
    }
}

} // namespace

QString errorText(const zip_error_t* error)
{
    auto* writable = const_cast<zip_error_t*>(error);
    const QString german = germanText(zip_error_code_zip(writable));
    if (german.isEmpty()) {
        // zip_error_strerror fills a cache inside the error; the text itself does not change.
        return QString::fromLocal8Bit(zip_error_strerror(writable));
    }
    // The system's reason is appended only when libzip marks the error as a system error and holds
    // a nonzero code for it. For example, a ZIP_ER_OPEN carrying a system code gives the German
    // open text, then ": ", then FileSystem's text for that code, with strerror's text passed
    // along.
    if (zip_error_system_type(writable) == ZIP_ET_SYS && zip_error_code_system(writable) != 0) {
        const int system = zip_error_code_system(writable);
        return german + u": "_s + FileSystem::systemErrorText(system, QString::fromLocal8Bit(std::strerror(system)));
    }
    return german;
}

QString errorText(int code)
{
    // A zip_error_t is built from the bare code so that the same lookup serves the int that
    // zip_open reports; zip_error_fini pairs with the init.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = errorText(&error);
    zip_error_fini(&error);
    return text;
}

void fail(const QString& text, const QString& where)
{
    throw Zla::Exception(u"%1 [%2]"_s.arg(text, where));
}

void fail(zip_t* archive, const QString& where)
{
    fail(errorText(zip_get_error(archive)), where);
}

Handle open(const QString& path, int flags)
{
    int code = 0;
    // zip_open leaves its failure code in code and returns null. The path goes through
    // FileSystem::utf8OnWindows for the call and also serves as the "where" of the message.
    zip_t* archive = zip_open(FileSystem::utf8OnWindows(path).constData(), flags, &code);
    if (!archive) {
        fail(errorText(code), path);
    }
    return Handle(archive);
}

} // namespace Zip
