#include "Environment.h"

#include "EnvironmentTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Overrides
{
    QString programFolder;
    QHash<QString, QString> variables;
    std::function<QDateTime()> clock;
};

Overrides& overrides()
{
    static Overrides instance;
    return instance;
}

QString withSeparator(QString folder)
{
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\')) {
        folder += u'/';
    }
    return folder;
}

} // namespace

namespace Environment {

QString programFolder()
{
    if (!overrides().programFolder.isEmpty()) {
        return withSeparator(overrides().programFolder);
    }
    return withSeparator(QCoreApplication::applicationDirPath());
}

QString programFilePath()
{
    if (!overrides().programFolder.isEmpty()) {
        return programFolder() + u"ZLA-Manager"_s;
    }
    return QCoreApplication::applicationFilePath();
}

QString variable(const QString& name)
{
    auto it = overrides().variables.constFind(name);
    return it != overrides().variables.cend() ? *it : qEnvironmentVariable(name.toLocal8Bit().constData());
}

QDateTime now()
{
    return overrides().clock ? overrides().clock() : QDateTime::currentDateTime();
}

} // namespace Environment

namespace Environment::Testing {

void setProgramFolder(const QString& folder)
{
    overrides().programFolder = folder;
}
void setVariable(const QString& name, const QString& value)
{
    overrides().variables.insert(name, value);
}
void setClock(std::function<QDateTime()> clock)
{
    overrides().clock = std::move(clock);
}
void reset()
{
    overrides() = Overrides {};
}

} // namespace Environment::Testing
