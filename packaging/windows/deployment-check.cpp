// Checks Qt's side of an installed program folder: run from there (scripts/check-installer.sh copies it beside the
// installed program for a moment), it finds Qt's paths as the program does, through the qt.conf there. It loads
// every plugin of the folder, which fails if a DLL that one needs is missing, and Qt's German texts as the program
// does (src/app/main.cpp), and prints what the standard "Cancel" button then says:
//
//     plugin platforms/qwindows.dll: loaded
//     ...
//     translations C:\Program Files\ZLA-Manager\translations: Abbrechen
//
// It ends with 1 if a plugin does not load or the translation is missing.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QLibraryInfo>
#include <QLocale>
#include <QPluginLoader>
#include <QTranslator>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace {

void print(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    bool good = true;

    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    QDirIterator files(plugins.path(), {u"*.dll"_s}, QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        QPluginLoader loader(file);
        const bool loaded = loader.load();
        print(u"plugin %1: %2"_s.arg(plugins.relativeFilePath(file), loaded ? u"loaded"_s : loader.errorString()));
        good = good && loaded;
        ++count;
    }
    if (count == 0) {
        print(u"plugins %1: none"_s.arg(QDir::toNativeSeparators(plugins.path())));
        good = false;
    }

    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QTranslator translator;
    const bool loaded = translator.load(QLocale(QLocale::German), u"qtbase"_s, u"_"_s, translations);
    print(u"translations %1: %2"_s.arg(QDir::toNativeSeparators(translations),
                                       loaded ? translator.translate("QPlatformTheme", "Cancel") : u"missing"_s));
    return good && loaded ? 0 : 1;
}
