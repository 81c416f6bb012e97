#include "Application.h"
#include "CheckCommand.h"
#include "MainManager.h"
#include "core/ClassSysEdit.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/QtDialogue.h"
#include "platform/widgets/QtProgress.h"
#include "platform/widgets/Windows7Style.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char** argv)
{
    // The check for administrators and scheduled tasks: no window, no display needed.
    if (CheckCommand::wanted(argc, argv)) {
        QCoreApplication application(argc, argv);
        return CheckCommand::run(QCoreApplication::arguments());
    }
    Application application(argc, argv);
    QtDialogue dialogue;
    Dialogue::install(&dialogue);
    QtProgress progress;
    Progress::install(&progress);
    // The toolkit's own texts (file choosers, context menus) in German, where the translation is installed, and
    // dates and numbers as German users write them.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTranslator translator;
    if (translator.load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        application.installTranslator(&translator);
    }
    Windows7Style::applyToApplication(application);
    try {
        TFormMain formMain;
        // The hidden master-data window opens the catalogue, and with it the library: the first request for one
        // of its folders unpacks the newest archive or starts the next version.
        formMain.openLibraryAtStart();
        formMain.show();
        application.exec();
        // The library's lock goes with the run.
        if (KzSysEdit* sysEdit = KzSysEdit::getInstance()) {
            sysEdit->closeLibrary();
        }
    } catch (const std::exception& e) {
        HandlerGuard::show(e);
    } catch (...) {
        HandlerGuard::showUnknown();
    }
    return 0;
}
