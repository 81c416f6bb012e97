#include "ZipSupport.h"

#include "Exception.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace Zip {

QByteArray nativePath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // libzip takes UTF-8 there
#else
    return QFile::encodeName(path);
#endif
}

QString errorText(const zip_error_t* error)
{
    // zip_error_strerror fills a cache inside the error; the text itself does not change.
    return QString::fromLocal8Bit(zip_error_strerror(const_cast<zip_error_t*>(error)));
}

QString errorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = errorText(&error);
    zip_error_fini(&error);
    return text;
}

void fail(const QString& text, const QString& where)
{
    throw Exception(u"%1 [%2]"_s.arg(text, where));
}

void fail(zip_t* archive, const QString& where)
{
    fail(errorText(zip_get_error(archive)), where);
}

Handle open(const QString& path, int flags)
{
    int code = 0;
    zip_t* archive = zip_open(nativePath(path).constData(), flags, &code);
    if (!archive) {
        fail(errorText(code), path);
    }
    return Handle(archive);
}

} // namespace Zip
