#include "Application.h"
#include "HandlerGuard.h"
#include "MainManager.h"
#include "QtDialogue.h"
#include "Windows7Style.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    Application application(argc, argv);
    QtDialogue dialogue;
    Dialogue::install(&dialogue);
    // The toolkit's own texts (file choosers, context menus) in German, where the translation is installed.
    QTranslator translator;
    if (translator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(&translator);
    }
    Windows7Style::applyToApplication(application);
    try {
        TFormMain formMain;
        formMain.show();
        application.exec();
    } catch (const std::exception& e) {
        HandlerGuard::show(e);
    } catch (...) {
        HandlerGuard::showUnknown();
    }
    return 0;
}
