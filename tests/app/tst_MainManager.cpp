#include "app/Application.h"
#include "app/MainManager.h"
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "core/ClassSysEditTesting.h"
#include "platform/EnvironmentTesting.h"
#include "platform/Exception.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/Windows7Style.h"
#include "support/ArchiveFixtures.h"
#include "support/Faults.h"
#include "support/Keyboard.h"
#include "support/Layout.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"
#include "vitrines/EditMetaData.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::Literals::StringLiterals;

class TestMainManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captionAndSize();
    void actions_data();
    void actions();
    void menuAndButtons();
    void closeEndsTheProgram();
    void menuByKeyboard_data();
    void menuByKeyboard();
    void tabOrderAndVisibleFocus();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void unloggableFailureIsShownAndWindowStaysUsable();
    void exceptionEscapingAnEventIsShown();
    void saveButtons_data();
    void saveButtons();
    void saveWithoutWindowIsLogged();
    void launchers();
    void startUpFailuresAreShown_data();
    void startUpFailuresAreShown();
    void missingFoldersAreMadeOnlyWhenAgreed_data();
    void missingFoldersAreMadeOnlyWhenAgreed();
    void libraryWindowsNeedALibrary_data();
    void libraryWindowsNeedALibrary();
    void oldLockIsAskedAboutAtStart_data();
    void oldLockIsAskedAboutAtStart();
    void endsPromptlyWhileTheStartCheckRuns();
    void damagedArchivesAreToldBeforeEditing_data();
    void damagedArchivesAreToldBeforeEditing();
};

namespace {

const QString V1 = u"00000000000000000001"_s;

// Stands in for an editing window: its two buttons sit in a frame, as in the real windows.
struct EditingWindow
{
    QDialog dialog;
    QPushButton* save;
    QPushButton* transfer;

    EditingWindow()
    {
        auto* frame = new QFrame(&dialog);
        save = new QPushButton(u"Speichern"_s, frame);
        save->setObjectName(u"buttonSave"_s);
        transfer = new QPushButton(u"Übernehmen"_s, frame);
        transfer->setObjectName(u"buttonTransfer"_s);
        auto* layout = new QVBoxLayout(frame);
        layout->addWidget(save);
        layout->addWidget(transfer);
        // A handler of the window's own must never run.
        QObject::connect(save, &QPushButton::clicked, [] { QFAIL("the window's own handler ran"); });
    }
};

// What keeps a save button's save from its usual course: the certificate or the archive cannot be written, the
// version was published in this run, or another run took the lock over.
enum class SaveFailure { None, Certificate, Archive, Published, Taken };

// Readies the sandbox for a start that fails; sets the archive whose bytes the start must leave alone.
using StartFailure = std::function<void(const Sandbox&, QString& archive)>;

// Which archive is damaged: none, the opened version's own, or the newest published one.
enum class Damaged { None, Opened, Published };

// The main window's actions, by name, as they are triggered; what they would open is not the question.
void recordActions(TFormMain& form, QStringList& triggered)
{
    for (QAction* action : form.findChildren<QAction*>()) {
        if (action->objectName().startsWith(u"Action"_s)) {
            action->disconnect(&form);
            QObject::connect(action, &QAction::triggered, [&triggered, action] { triggered << action->objectName(); });
        }
    }
}

} // namespace

Q_DECLARE_METATYPE(SaveFailure)
Q_DECLARE_METATYPE(StartFailure)
Q_DECLARE_METATYPE(Damaged)

void TestMainManager::captionAndSize()
{
    TFormMain form;
    QCOMPARE(form.windowTitle(), u"ZLA-Manager"_s);
    QCOMPARE(form.size(), QSize(1024, 768));
    QCOMPARE(form.font().family(), u"Tahoma"_s);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(Layout::cutTexts(&form), QStringList());
}

void TestMainManager::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");

    QTest::newRow("settings") << u"ActionOpenSysEdit"_s << u"&Einstellungen"_s
                              << u"Einstellungen für KOB-Manager öffnen ..."_s;
    QTest::newRow("info") << u"ActionOpenInfo"_s << u"&Info"_s << u"Info über ..."_s;
    QTest::newRow("graphics") << u"ActionOpenEditGraphic"_s << u"&Bibliothek bearbeiten"_s
                              << u"Öffnet die Bearbeitung der Bibliothek"_s;
    QTest::newRow("versions") << u"ActionOpenVersions"_s << u"Ältere Version als &Grundlage ..."_s
                              << u"Macht eine ältere Version aus dem Sicherungsverzeichnis zum Inhalt einer neuen "
                                 "Version"_s;
    QTest::newRow("close") << u"ActionCloseApplication"_s << u"&Beenden"_s << QString();
    QTest::newRow("master data") << u"ActionOpenEditMetadata"_s << u"&Stammdatenpflege"_s << QString();
    QTest::newRow("save and close") << u"ActionSaveArchiveAndClose"_s << u"Speichern"_s << QString();
    QTest::newRow("save") << u"ActionSaveArchive"_s << u"ActionSaveArchive"_s << QString();
    QTest::newRow("cancel") << u"ActionCancel"_s << u"ActionCancel"_s << QString();
}

void TestMainManager::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    TFormMain form;
    auto* action = form.findChild<QAction*>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->statusTip(), hint);
}

void TestMainManager::menuAndButtons()
{
    TFormMain form;
    QStringList topLevel;
    for (QAction* action : form.menuBar()->actions()) {
        QVERIFY(action->icon().isNull()); // the menu bar shows captions, not pictures
        topLevel.append(action->text());
    }
    QCOMPARE(topLevel,
             (QStringList {u"&Datei"_s, u"&Bibliothek bearbeiten"_s, u"&Stammdatenpflege"_s, u"&Einstellungen"_s,
                           u"&Info"_s}));
    QMenu* file = form.menuBar()->actions().first()->menu();
    QVERIFY(file);
    QStringList fileEntries;
    for (QAction* action : file->actions()) {
        fileEntries.append(action->isSeparator() ? u"-"_s : action->objectName());
    }
    QCOMPARE(fileEntries, (QStringList {u"ActionOpenVersions"_s, u"-"_s, u"ActionCloseApplication"_s}));

    const QList<std::pair<QString, QString>> buttons = {{u"buttonEditGraphic"_s, u"ActionOpenEditGraphic"_s},
                                                        {u"buttonEditMetadata"_s, u"ActionOpenEditMetadata"_s},
                                                        {u"buttonSysEdit"_s, u"ActionOpenSysEdit"_s}};
    for (const auto& [buttonName, actionName] : buttons) {
        auto* button = form.findChild<QToolButton*>(buttonName);
        QVERIFY2(button, qPrintable(buttonName));
        QCOMPARE(button->defaultAction()->objectName(), actionName);
        QCOMPARE(button->size(), QSize(300, 102));
        QCOMPARE(button->iconSize(), QSize(96, 96));
        QVERIFY(!button->icon().pixmap(96, 96).isNull());
        button->defaultAction()->setEnabled(false); // a changed action keeps the picture on its button
        QVERIFY(!button->icon().isNull());
    }
    // Tab order: graphic, settings, master data.
    auto* graphic = form.findChild<QToolButton*>(u"buttonEditGraphic"_s);
    QCOMPARE(graphic->nextInFocusChain()->objectName(), u"buttonSysEdit"_s);
    QCOMPARE(graphic->nextInFocusChain()->nextInFocusChain()->objectName(), u"buttonEditMetadata"_s);
}

void TestMainManager::menuByKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("then");
    QTest::addColumn<QString>("action"); // the action run, if any
    QTest::addColumn<bool>("dropped"); // the first menu dropped down

    const auto rows = [](const char* name, int key) {
        const QByteArray prefix = name;
        // Highlighted only, as Windows does it: the arrows and Enter go on from there.
        QTest::newRow(prefix + ", nothing more") << key << QList<int>() << QString() << false;
        QTest::newRow(prefix + ", Enter") << key << QList<int> {Qt::Key_Return} << QString() << true;
        QTest::newRow(prefix + ", Down") << key << QList<int> {Qt::Key_Down} << QString() << true;
        QTest::newRow(prefix + ", Right, Enter")
            << key << QList<int> {Qt::Key_Right, Qt::Key_Return} << u"ActionOpenEditGraphic"_s << false;
        QTest::newRow(prefix + ", Right, Right, Enter")
            << key << QList<int> {Qt::Key_Right, Qt::Key_Right, Qt::Key_Return} << u"ActionOpenEditMetadata"_s << false;
        QTest::newRow(prefix + ", Down, Right, Enter")
            << key << QList<int> {Qt::Key_Down, Qt::Key_Right, Qt::Key_Return} << u"ActionOpenEditGraphic"_s << false;
        // Escape leaves the menu bar: Enter then presses the focused button, as on Windows.
        QTest::newRow(prefix + ", Escape")
            << key << QList<int> {Qt::Key_Escape, Qt::Key_Return} << u"ActionOpenEditGraphic"_s << false;
    };
    rows("F10", Qt::Key_F10);
    rows("a lone Alt", Qt::Key_Alt);
}

void TestMainManager::menuByKeyboard()
{
    QFETCH(int, key);
    QFETCH(QList<int>, then);
    QFETCH(QString, action);
    QFETCH(bool, dropped);
    Sandbox sandbox;
    TFormMain form;
    // The program's own style, which lets a lone Alt reach the menu bar.
    const std::unique_ptr<QStyle> style(Windows7Style::createStyle());
    form.menuBar()->setStyle(style.get());
    form.show();
    QVERIFY(Keyboard::activate(&form));
    QAction* file = form.menuBar()->actions().first();
    QStringList triggered;
    recordActions(form, triggered);
    const auto press = [](int pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target
            = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
        QTest::keyClick(target, Qt::Key(pressed), modifiers);
    };

    press(key, key == Qt::Key_Alt ? Qt::AltModifier : Qt::NoModifier);
    QCOMPARE(form.menuBar()->activeAction(), file);
    // Marked as Windows marks it: the title the keyboard is on has the highlight's colour behind it.
    const QRect title = form.menuBar()->actionGeometry(file);
    QCOMPARE(form.menuBar()->grab().toImage().pixelColor(title.left() + 2, title.center().y()),
             form.menuBar()->palette().highlight().color());
    for (const int next : then) {
        press(next);
    }

    QCOMPARE(triggered.join(u", "_s), action);
    QCOMPARE(file->menu()->isVisible(), dropped);
    file->menu()->close();
}

void TestMainManager::tabOrderAndVisibleFocus()
{
    TFormMain form;
    form.show();
    QVERIFY(Keyboard::activate(&form));
    QCOMPARE(Keyboard::tabChain(&form),
             (QStringList {u"buttonEditGraphic"_s, u"buttonSysEdit"_s, u"buttonEditMetadata"_s}));
    auto* graphic = form.findChild<QToolButton*>(u"buttonEditGraphic"_s);
    auto* sysEdit = form.findChild<QToolButton*>(u"buttonSysEdit"_s);
    QVERIFY(Keyboard::focusIsVisible(sysEdit, graphic));
    QVERIFY(Keyboard::focusIsVisible(form.findChild<QToolButton*>(u"buttonEditMetadata"_s), sysEdit));
}

void TestMainManager::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action");
    QTest::newRow("Bibliothek bearbeiten") << u"buttonEditGraphic"_s << u"ActionOpenEditGraphic"_s;
    QTest::newRow("Stammdatenpflege") << u"buttonEditMetadata"_s << u"ActionOpenEditMetadata"_s;
    QTest::newRow("Einstellungen") << u"buttonSysEdit"_s << u"ActionOpenSysEdit"_s;
}

// As on Windows, Enter presses the big button that has the focus, as Space does.
void TestMainManager::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(QString, action);
    Sandbox sandbox;
    TFormMain form;
    form.show();
    QVERIFY(Keyboard::activate(&form));
    QStringList triggered;
    recordActions(form, triggered);
    auto* focused = form.findChild<QToolButton*>(button);
    focused->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::keyClick(focused, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(triggered, (QStringList {action, action}));
}

void TestMainManager::closeEndsTheProgram()
{
    TFormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QAction*>(u"ActionCloseApplication"_s)->trigger();
    // Closing the only window ends the message loop.
    QVERIFY(!form.isVisible());
    QVERIFY(form.testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

void TestMainManager::unloggableFailureIsShownAndWindowStaysUsable()
{
    // Neither the program's folder nor the user's can hold a log: the user learns that once, then sees why the save
    // failed, and the program runs on.
    Sandbox sandbox;
    Sandbox::writeFile(sandbox.path(u"blocker"_s), "the folders cannot be made below a file");
    Environment::Testing::setProgramFolder(sandbox.path(u"blocker/program"_s));
    Environment::Testing::setVariable(u"XDG_CONFIG_HOME"_s, sandbox.path(u"blocker/user"_s));
    Environment::Testing::setVariable(u"APPDATA"_s, QDir::toNativeSeparators(sandbox.path(u"blocker/user"_s)));
    ScriptedDialogue dialogue;
    dialogue.expectMessage(Dialogue::Kind::Warning, u"Logverzeichnis konnte nicht erstellt werden."_s)
        .expectMessage(
            Dialogue::Kind::Warning,
            u"Das Fehlerprotokoll konnte nicht geschrieben werden.\r\nDatei konnte nicht geschrieben werden ["_s
                + sandbox.path(u"blocker/program/"_s) + u"ERROR_2015-03-05_09-12-44.log] "_s
                + Sandbox::pathThroughFileReason())
        .expectMessage(Dialogue::Kind::Warning, QString());
    TFormMain form;
    EditingWindow window;
    form.attachSaveButtons(window.save, window.transfer);
    form.show();
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QTest::mouseClick(window.transfer, Qt::LeftButton);
    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QVERIFY2(dialogue.shown().last().text.startsWith(u"Das Zertifikat konnte nicht gespeichert werden!\r\n"_s),
             qPrintable(dialogue.shown().last().text));
    QVERIFY(window.dialog.isVisible());
    QVERIFY(form.isVisible());
    // Still usable: the next click runs the handler again, and the log's failure is not told twice.
    dialogue.expectMessage(Dialogue::Kind::Warning, QString());
    QTest::mouseClick(window.transfer, Qt::LeftButton);
    QVERIFY(dialogue.done());
    QCOMPARE(dialogue.shown().size(), 4);
}

namespace {

class Throwing : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw Zla::Exception(u"Fehler im Ereignis!"_s);
        }
        if (event->type() == QEvent::User + 1) {
            throw 42;
        }
        return QObject::event(event);
    }
};

} // namespace

void TestMainManager::exceptionEscapingAnEventIsShown()
{
    // The application's last line of defence, for handlers that were not guarded.
    ScriptedDialogue dialogue;
    dialogue.expectMessage(Dialogue::Kind::Error, u"Fehler im Ereignis!"_s)
        .expectMessage(Dialogue::Kind::Error, QString());
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
    QTRY_VERIFY(dialogue.done());
    QCOMPARE(dialogue.shownTexts().last(), QString());
}

void TestMainManager::saveButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<SaveFailure>("failure");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("asked"); // whether to close all the same
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("archived");

    const QString certificateQuestion = u"Das Zertifikat konnte nicht gespeichert werden, dennoch beenden?"_s;
    const QString archiveQuestion = u"Die Grafikbibliothek konnte nicht gespeichert werden, dennoch beenden?"_s;
    QTest::newRow("Speichern saves and closes")
        << u"buttonSave"_s << SaveFailure::None << QString() << false << false << true << true;
    QTest::newRow("Speichern, certificate not written, Ja")
        << u"buttonSave"_s << SaveFailure::Certificate << certificateQuestion << true << true << true << false;
    QTest::newRow("Speichern, certificate not written, Nein")
        << u"buttonSave"_s << SaveFailure::Certificate << certificateQuestion << true << false << false << false;
    QTest::newRow("Speichern, archive not written, Ja")
        << u"buttonSave"_s << SaveFailure::Archive << archiveQuestion << true << true << true << false;
    QTest::newRow("Speichern, archive not written, Nein")
        << u"buttonSave"_s << SaveFailure::Archive << archiveQuestion << true << false << false << false;
    QTest::newRow("Übernehmen saves and stays")
        << u"buttonTransfer"_s << SaveFailure::None << QString() << false << false << false << true;
    QTest::newRow("Übernehmen, archive not written")
        << u"buttonTransfer"_s << SaveFailure::Archive << u"Die Grafikbibliothek konnte nicht gespeichert werden!"_s
        << false << false << false << false;
    // Published in this run: nothing left to save, nothing written.
    QTest::newRow("Speichern, published: closes without a question")
        << u"buttonSave"_s << SaveFailure::Published << QString() << false << false << true << true;
    QTest::newRow("Übernehmen, published: nothing to save")
        << u"buttonTransfer"_s << SaveFailure::Published
        << u"Die Version 00000000000000000001 ist veröffentlicht, es gibt nichts zu speichern."_s << false << false
        << false << true;
    // Another run took the lock over: told who, nothing written, the work stays in the working folder.
    const QString taken = u"Die Bibliothek wurde übernommen von kollegin auf ANDERER-PC seit 05.03.2015 09:30:00.\r\n"
                          "Hier wird nichts mehr gespeichert. Die Änderungen bleiben im Arbeitsverzeichnis, der "
                          "nächste Start fragt nach ihnen."_s;
    QTest::newRow("Speichern, lock taken over")
        << u"buttonSave"_s << SaveFailure::Taken << taken << false << false << true << false;
    QTest::newRow("Übernehmen, lock taken over")
        << u"buttonTransfer"_s << SaveFailure::Taken << taken << false << false << false << false;
    QTest::newRow("Übernehmen, certificate not written: the reason shown")
        << u"buttonTransfer"_s << SaveFailure::Certificate << u"Das Zertifikat konnte nicht gespeichert werden!"_s
        << false << false << false << false;
}

void TestMainManager::saveButtons()
{
    QFETCH(QString, button);
    QFETCH(SaveFailure, failure);
    QFETCH(QString, shown);
    QFETCH(bool, asked);
    QFETCH(bool, yes);
    QFETCH(bool, closed);
    QFETCH(bool, archived);
    Sandbox sandbox;
    sandbox.writeSettings();
    ScriptedDialogue dialogue;
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->GetNameOfLibrary(), V1);
    const QString archive = sandbox.backup() + V1 + u".ZIP"_s;
    switch (failure) {
    case SaveFailure::None:
        break;
    case SaveFailure::Certificate:
        sysEdit->getLibraryCertificate()->version = u"Error"_s;
        break;
    case SaveFailure::Archive:
        QDir().mkpath(archive); // the archive's name is taken by a folder
        break;
    case SaveFailure::Published:
        QVERIFY(sysEdit->PublishLibrary());
        break;
    case SaveFailure::Taken:
        Sandbox::writeFile(sandbox.backup() + u"ZLA-Manager.lock"_s,
                           "[LOCK]\r\nuser=kollegin\r\ncomputer=ANDERER-PC\r\nprocess=4711\r\nsince=05.03.2015 "
                           "09:30:00\r\ntoken=fremd\r\n");
        break;
    }
    const QByteArray before = Sandbox::readFile(archive);
    // What failed is said with its reason on the next line; the rows give the text before the reason.
    if (!shown.isEmpty()) {
        if (failure == SaveFailure::Published) {
            dialogue.expectMessage(Dialogue::Kind::Information, shown);
        } else if (asked) {
            dialogue.expectQuestion(QString(), yes);
        } else {
            dialogue.expectMessage(Dialogue::Kind::Warning, QString());
        }
    }

    TFormMain form;
    EditingWindow window;
    form.attachSaveButtons(window.save, window.transfer);
    window.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window.dialog));
    QTest::mouseClick(window.dialog.findChild<QPushButton*>(button), Qt::LeftButton);

    QVERIFY(dialogue.done());
    if (!shown.isEmpty()) {
        const QString text = dialogue.shown().first().text;
        QVERIFY2(text.startsWith(shown), qPrintable(text));
        if (failure == SaveFailure::Certificate) {
            QCOMPARE(text, shown + u"\r\nDas Zertifikat der Bibliothek Error konnte nicht gespeichert werden"_s);
        } else if (failure == SaveFailure::Archive) {
            QVERIFY2(text.startsWith(shown + u"\r\nDie Grafikbibliothek konnte nicht gespeichert werden ["_s),
                     qPrintable(text));
        }
    }
    QCOMPARE(!window.dialog.isVisible(), closed);
    QCOMPARE(QFileInfo(archive).isFile(), archived);
    if (failure == SaveFailure::Published) {
        QCOMPARE(Sandbox::readFile(archive), before);
    } else if (archived) {
        QVERIFY(KzMain::getInstance()->ExtractArchive(archive, sandbox.path(u"check"_s)));
        QVERIFY(Sandbox::readFile(sandbox.path(u"check/"_s) + V1 + u"/Certificate.INI"_s).contains("2=05.03.2015"));
    }
    // Every failure is in the log too; a save that worked writes none.
    QVERIFY2(sandbox.errorLogPath().isEmpty() || failure != SaveFailure::None, sandbox.errorLogBytes().constData());
}

void TestMainManager::saveWithoutWindowIsLogged()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    TFormMain form;
    QLabel notAButton;
    form.ActionSaveArchiveAndCloseExecute(&notAButton);
    const QByteArray log = sandbox.errorLogBytes();
    QVERIFY(log.contains("Class:@TFormMain\r\nMethod:@TFormMain::ActionSaveArchiveAndCloseExecute\r\n"));
    QVERIFY(log.contains("_Message:@Parent-Form kann nicht ermittelt werden\r\n"));
    QVERIFY(log.contains("_Additional Message:@unit: Code\\KOB_Manager\\MainManager line: "));
    QVERIFY(QDir(sandbox.backup()).isEmpty());
}

// The settings dialog and the about box are made once and kept; the master-data window is made anew at every
// opening, the hidden one of the start included.
void TestMainManager::launchers()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    ScriptedDialogue dialogue;
    TFormMain form;
    QPointer<TFormEditMetadata> hidden = form.createEditMetadata();
    QVERIFY(!hidden->isVisible());

    const auto openAndClose = [&form](const QString& action) -> QPointer<QDialog> {
        QPointer<QDialog> shown;
        QTimer::singleShot(0, [&shown] {
            shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (shown) {
                shown->close();
            }
        });
        form.findChild<QAction*>(action)->trigger();
        return shown;
    };
    for (const QString& action : {u"ActionOpenSysEdit"_s, u"ActionOpenInfo"_s}) {
        const QPointer<QDialog> first = openAndClose(action);
        QVERIFY2(first, qPrintable(action));
        QCOMPARE(openAndClose(action), first);
    }
    QCOMPARE(openAndClose(u"ActionOpenSysEdit"_s)->objectName(), u"TFormSysEdit"_s);
    QCOMPARE(openAndClose(u"ActionOpenInfo"_s)->objectName(), u"TFormInfo"_s);

    // The versions window shows the backup folder as it is now: a new one at every opening.
    const QPointer<QDialog> versions = openAndClose(u"ActionOpenVersions"_s);
    QVERIFY(versions);
    QCOMPARE(versions->objectName(), u"TFormVersions"_s);
    QVERIFY(openAndClose(u"ActionOpenVersions"_s));
    QVERIFY(!versions);

    const QPointer<QDialog> first = openAndClose(u"ActionOpenEditMetadata"_s);
    QVERIFY(first);
    QCOMPARE(first->objectName(), u"TFormEditMetadata"_s);
    QVERIFY(!hidden);
    const QPointer<QDialog> second = openAndClose(u"ActionOpenEditMetadata"_s);
    QVERIFY(second);
    QVERIFY(!first);
}

void TestMainManager::startUpFailuresAreShown_data()
{
    QTest::addColumn<StartFailure>("failure");
    QTest::addColumn<QStringList>("answers"); // to the questions before the warning
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("reason"); // what the warning says further on
    QTest::newRow("damaged newest archive") << StartFailure {[](const Sandbox& sandbox, QString& archive) {
        archive = sandbox.backup() + u"00000000000000000003.ZIP"_s;
        Sandbox::writeFile(archive, "PK\x03\x04 kein Archiv");
    }} << QStringList() << u"Die Bibliothek konnte nicht geöffnet werden.\r\n"_s
                                            << QString();
    // The missing working folder is to be made.
    QTest::newRow("working folder cannot be made")
        << StartFailure {[](const Sandbox& sandbox, QString& archive) {
               QVERIFY(QDir(sandbox.working()).removeRecursively());
               Sandbox::writeFile(sandbox.path(u"W"_s), "a file where the working folder should be");
               archive = sandbox.backup() + u"00000000000000000003.ZIP"_s;
               Sandbox::writeFile(archive, "unberührt");
           }}
        << QStringList {u"Ja"_s}
        << u"Die Bibliothek konnte nicht geöffnet werden.\r\nVerzeichnis konnte nicht erzeugt werden ["_s << QString();
    // The archive service's reason reaches the user, not only the log.
    QTest::newRow("newest archive under another password") << StartFailure {[](const Sandbox& sandbox,
                                                                               QString& archive) {
        // One wrong password in 256 passes the traditional encryption's check byte; this row takes one that
        // does not.
        archive = sandbox.backup() + u"00000000000000000003.ZIP"_s;
        bool refused = false;
        for (int attempt = 0; attempt < 100 && !refused; ++attempt) {
            const QByteArray password = "anders" + QByteArray::number(attempt);
            QVERIFY(Fixtures::writeZip(archive, {{"Certificate.INI", "[IDENT]\r\n", true}}, password.constData()));
            refused = !Fixtures::passesPasswordCheck(archive);
        }
        QVERIFY(refused);
    }} << QStringList() << u"Die Bibliothek konnte nicht geöffnet werden.\r\nArchive konnte nicht entpackt werden ["_s
                                                           << u"] Falsches Kennwort ["_s;
    QTest::newRow("published at the largest number") << StartFailure {[](const Sandbox& sandbox, QString& archive) {
        const QString largest = u"00000000002147483647"_s;
        const QString folder = sandbox.path(u"staging/"_s) + largest;
        Sandbox::writeFile(folder + u"/Certificate.INI"_s,
                           "[IDENT]\r\nversion=" + largest.toLatin1() + "\r\nstate=1\r\n[HISTORY]\r\n0=x\r\n");
        archive = sandbox.backup() + largest + u".ZIP"_s;
        QVERIFY(KzMain::getInstance()->CreateArchive(archive, folder));
    }} << QStringList() << u"Die nächste Version konnte nicht angelegt werden, die veröffentlichte Version "_s
                                                     << QString();
}

void TestMainManager::startUpFailuresAreShown()
{
    QFETCH(StartFailure, failure);
    QFETCH(QStringList, answers);
    QFETCH(QString, shown);
    QFETCH(QString, reason);
    Sandbox sandbox;
    sandbox.writeSettings();
    QDir().mkpath(sandbox.backup());
    QString archive;
    failure(sandbox, archive);
    QVERIFY(!archive.isEmpty());
    const QByteArray before = Sandbox::readFile(archive);
    ScriptedDialogue dialogue;
    dialogue.expectAnswers(answers);
    dialogue.expectMessage(Dialogue::Kind::Warning, QString());

    TFormMain form;
    form.openLibraryAtStart();
    QVERIFY(!KzSysEdit::getInstance()->SaveLibraryArchive());

    QVERIFY(dialogue.done());
    const QString warning = dialogue.shown().last().text;
    QVERIFY2(warning.startsWith(shown), qPrintable(warning));
    QVERIFY(warning.size() > shown.size() + 10); // the reason follows
    QVERIFY2(warning.contains(reason), qPrintable(warning));
    QVERIFY(!QFileInfo::exists(sandbox.working() + u"-1"_s));
    QCOMPARE(Sandbox::readFile(archive), before);
    QCOMPARE(QDir(sandbox.backup()).entryList({u"*.ZIP"_s}, QDir::Files), QStringList {QFileInfo(archive).fileName()});
}

void TestMainManager::missingFoldersAreMadeOnlyWhenAgreed_data()
{
    QTest::addColumn<QByteArray>("backupSetting"); // the bytes of the setting; "~" stands for the sandbox
    QTest::addColumn<bool>("archive"); // the backup folder exists and holds an archive
    QTest::addColumn<QString>("answer"); // to the question
    QTest::addColumn<bool>("fixed"); // the settings window that then opens gets the existing folder; else it is closed
    QTest::addColumn<QString>("asked"); // the lines naming the folders, "~" for the sandbox
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("belowProgram"); // the backup folder is made in the program's folder
    const QString start = u"Ordner für Bibliotheks-Archive: „~B“"_s;
    QTest::newRow("backup folder missing, made")
        << QByteArray("~B") << false << u"Ja"_s << false << start << true << false;
    QTest::newRow("backup folder missing, not made")
        << QByteArray("~B") << false << u"Nein"_s << false << start << false << false;
    QTest::newRow("question dismissed") << QByteArray("~B") << false << u"Escape"_s << false << start << false << false;
    QTest::newRow("fixed in the settings") << QByteArray("~B") << false << u"Nein"_s << true << start << true << false;
    QTest::newRow("working folder missing beside archives")
        << QByteArray("~Vorhanden") << true << u"Ja"_s << false << u"Ordner für das Arbeitsverzeichnis: „~W“"_s << true
        << false;
    QTest::newRow("working folder missing, no archives yet")
        << QByteArray("~Vorhanden") << false << QString() << false << QString() << true << false;
    // Saved as UTF-8 and read as the profile API reads it: the user sees at once what went wrong.
    QTest::newRow("settings in another encoding")
        << QByteArray("~Gr\xc3\xb6\xc3\x9f"
                      "e")
        << false << u"Nein"_s << false << u"Ordner für Bibliotheks-Archive: „~GrÃ¶ÃŸe“"_s << false << false;
    // Below the program's folder, not the folder the program was started from.
    QTest::newRow("relative folder") << QByteArray("Sicherung") << false << u"Ja"_s << false
                                     << u"Ordner für Bibliotheks-Archive: „Sicherung“ (~program%1Sicherung%1)"_s.arg(
                                            QDir::separator())
                                     << true << true;
}

void TestMainManager::missingFoldersAreMadeOnlyWhenAgreed()
{
    QFETCH(QByteArray, backupSetting);
    QFETCH(bool, archive);
    QFETCH(QString, answer);
    QFETCH(bool, fixed);
    QFETCH(QString, asked);
    QFETCH(bool, opened);
    QFETCH(bool, belowProgram);
    Sandbox sandbox;
    const QString root = sandbox.path();
    const QString present = sandbox.path(u"Vorhanden/"_s);
    QVERIFY(QDir().mkpath(present));
    QVERIFY(QDir().mkpath(sandbox.path(u"Aktuell"_s)));
    const QString current = QDir::currentPath();
    QDir::setCurrent(sandbox.path(u"Aktuell"_s));
    if (archive) {
        Sandbox::writeFile(sandbox.path(u"staging/"_s) + V1 + u"/Certificate.INI"_s,
                           "[IDENT]\r\nversion=" + V1.toLatin1() + "\r\nstate=1\r\n[HISTORY]\r\n0=x\r\n");
        QVERIFY(KzMain::getInstance()->CreateArchive(present + V1 + u".ZIP"_s, sandbox.path(u"staging/"_s) + V1));
    }
    const QByteArray sandboxBytes = QDir::toNativeSeparators(root).toLocal8Bit();
    Sandbox::writeFile(sandbox.programFolder() + u"KOBManager.INI"_s,
                       "[PATHS]\r\nBackupPath=" + QByteArray(backupSetting).replace('~', sandboxBytes)
                           + "\r\nWorkingPath=" + sandboxBytes + "W\r\n");
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    ScriptedDialogue dialogue;
    if (!answer.isEmpty()) {
        dialogue.expectAnswers({answer});
    }
    if (!opened) {
        dialogue.expectMessage(Dialogue::Kind::Warning, QString());
    }
    // Bound to the test's own scope: a timer that finds no window must not fire into a later test.
    const QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        if (auto* settings = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (fixed) {
                settings->findChild<QLineEdit*>(u"editBackupPath"_s)->setText(present);
                settings->findChild<QPushButton*>(u"buttonSave"_s)->click();
            } else {
                settings->close();
            }
        }
    });
    TFormMain form;
    form.openLibraryAtStart();
    QDir::setCurrent(current);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    if (!asked.isEmpty()) {
        QCOMPARE(dialogue.shown().first().text,
                 u"Diese Ordner aus KOBManager.INI gibt es nicht:\r\n%1\r\nLiegen sie auf einer Netzwerkfreigabe, die "
                 u"gerade "
                 "nicht verbunden ist, bitte „Nein“ wählen, sonst werden sie leer neu angelegt.\r\nSollen sie angelegt "
                 "werden? Mit „Nein“ "
                 "öffnen sich die Einstellungen."_s.arg(asked.replace(u"~"_s, QDir::toNativeSeparators(root))));
        QCOMPARE(dialogue.shown().first().escape, Dialogue::Button::No);
    }
    QCOMPARE(KzSysEdit::getInstance()->hasLibrary(), opened);
    if (opened) {
        QVERIFY(QFileInfo(KzSysEdit::getInstance()->getBasicPath() + u"Certificate.INI"_s).isFile());
    } else {
        QVERIFY2(dialogue.shown().last().text.startsWith(
                     u"Die Bibliothek konnte nicht geöffnet werden.\r\nDiese Ordner gibt es nicht, und sie anzulegen "
                     "wurde nicht bestätigt"_s),
                 qPrintable(dialogue.shown().last().text));
        // Nothing made anywhere: not the folders, not in the current folder.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    QVERIFY(QDir(sandbox.path(u"Aktuell"_s)).isEmpty());
    if (belowProgram) {
        QVERIFY(QFileInfo(sandbox.programFolder() + u"Sicherung"_s).isDir());
    }
}

void TestMainManager::libraryWindowsNeedALibrary_data()
{
    QTest::addColumn<QByteArray>("settings"); // "~" stands for the sandbox; none: a first start
    QTest::addColumn<QString>("refusal"); // what the library windows say, "~" for the sandbox
    QTest::newRow("first start, settings dismissed")
        << QByteArray()
        << u"Diese Ordner sind in den Einstellungen nicht festgelegt: Ordner für Bibliotheks-Archive, "
           "Ordner für das Arbeitsverzeichnis.\r\nBitte legen Sie sie unter „Einstellungen“ fest."_s;
    QTest::newRow("a missing working folder, declined")
        << QByteArray("[PATHS]\r\nBackupPath=~Vorhanden\r\nApprovalPath=~A\r\nWorkingPath=~W\r\n")
        << u"Diese Ordner gibt es nicht, und sie anzulegen wurde nicht bestätigt; sie können auf einer "
           "Netzwerkfreigabe liegen, die gerade nicht verbunden ist:\r\nOrdner für das Arbeitsverzeichnis: „~W“\r\n"
           "Ist die Netzwerkfreigabe wieder verbunden, öffnet der nächste Versuch die Bibliothek; sonst ändern Sie "
           "die Ordner unter „Einstellungen“."_s;
}

// A "Nein" stays a "Nein": after the start was told not to make a folder, or the settings were left without folders,
// the library windows do not open. They say why and what to do, and nothing is made, unpacked, locked or logged.
void TestMainManager::libraryWindowsNeedALibrary()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, refusal);
    Sandbox sandbox;
    const QString root = sandbox.path();
    const QString present = sandbox.path(u"Vorhanden/"_s);
    Sandbox::writeFile(sandbox.path(u"staging/"_s) + V1 + u"/Certificate.INI"_s,
                       "[IDENT]\r\nversion=" + V1.toLatin1() + "\r\nstate=1\r\n[HISTORY]\r\n0=x\r\n");
    QVERIFY(QDir().mkpath(present));
    QVERIFY(KzMain::getInstance()->CreateArchive(present + V1 + u".ZIP"_s, sandbox.path(u"staging/"_s) + V1));
    if (!settings.isEmpty()) {
        Sandbox::writeFile(sandbox.programFolder() + u"KOBManager.INI"_s,
                           settings.replace('~', QDir::toNativeSeparators(root).toLocal8Bit()));
    }
    const auto everything = [&] {
        QStringList names;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            names << it.next();
        }
        names.sort();
        return names;
    };
    const QStringList before = everything();
    ScriptedDialogue dialogue;
    if (!settings.isEmpty()) {
        dialogue.expectAnswers({u"Nein"_s});
    }
    const QString told = u"Die Bibliothek konnte nicht geöffnet werden.\r\n"_s
        + QString(refusal).replace(u"~"_s, QDir::toNativeSeparators(root));
    // At the start, then at each library window.
    for (int shown = settings.isEmpty() ? 2 : 3; shown > 0; --shown) {
        dialogue.expectMessage(Dialogue::Kind::Warning, told);
    }
    QStringList windows;
    const QObject scope;
    const auto closeWindows = [&] {
        QTimer::singleShot(0, &scope, [&] {
            if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                windows << window->objectName();
                window->close();
            }
        });
    };
    closeWindows(); // the settings, at the start
    TFormMain form;
    form.openLibraryAtStart();
    for (const QString& action : {u"ActionOpenEditGraphic"_s, u"ActionOpenEditMetadata"_s}) {
        closeWindows();
        form.findChild<QAction*>(action)->trigger();
    }

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(windows, QStringList {u"TFormSysEdit"_s});
    QCOMPARE(everything(), before);
    QVERIFY2(sandbox.errorLogPath().isEmpty(), sandbox.errorLogBytes().constData());
}

void TestMainManager::oldLockIsAskedAboutAtStart_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("Ja") << u"Ja"_s << true;
    QTest::newRow("Nein") << u"Nein"_s << false;
    QTest::newRow("question dismissed") << u"Escape"_s << false;
}

// A lock two days old from another computer: its holder may have gone home without ending the tool, or may still
// be editing. The window asks; whatever is not a clear Ja leaves the other run's lock and shows the library only.
void TestMainManager::oldLockIsAskedAboutAtStart()
{
    QFETCH(QString, answer);
    QFETCH(bool, takenOver);
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* first = KzSysEdit::getInstance();
    QVERIFY(first->SaveCertificate() && first->SaveLibraryArchive());
    first->closeLibrary();
    resetSysEditForTests();
    const QString lock = sandbox.backup() + u"ZLA-Manager.lock"_s;
    const QString since = sandbox.now().addDays(-2).toString(u"dd.MM.yyyy hh:mm:ss"_s);
    const QByteArray othersLock = "[LOCK]\r\nuser=kollegin\r\ncomputer=ANDERER-PC\r\nprocess=4711\r\nsince="
        + since.toLatin1() + "\r\ntoken=fremd\r\n";
    Sandbox::writeFile(lock, othersLock);
    ScriptedDialogue dialogue;
    dialogue.expectAnswers({answer});
    if (!takenOver) {
        dialogue.expectMessage(Dialogue::Kind::Information, QString());
    }

    TFormMain form;
    form.openLibraryAtStart();

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(dialogue.shown().first().text,
             u"Die Bibliothek ist gesperrt, sie wird bearbeitet von kollegin auf ANDERER-PC seit %1.\r\nDie Sperre ist "
             "älter als ein Tag. Soll sie aufgehoben werden?"_s.arg(since));
    QCOMPARE(dialogue.shown().first().escape, Dialogue::Button::No);
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    QCOMPARE(sysEdit->isReadOnly(), !takenOver);
    QCOMPARE(Sandbox::readFile(lock) == othersLock, !takenOver);
    sysEdit->closeLibrary();
    QCOMPARE(QFileInfo::exists(lock), !takenOver);
}

void TestMainManager::damagedArchivesAreToldBeforeEditing_data()
{
    QTest::addColumn<Damaged>("damaged");
    QTest::addColumn<bool>("editingAtOnce"); // the user opens an editing window before the check can end
    QTest::addColumn<QString>("answer"); // to the offer to save, where there is one
    QTest::addColumn<bool>("saved"); // the damaged archive is written anew from the working folder
    QTest::newRow("all sound") << Damaged::None << true << QString() << false;
    QTest::newRow("the opened version's archive, saved at once") << Damaged::Opened << false << u"Ja"_s << true;
    QTest::newRow("the opened version's archive, not now") << Damaged::Opened << false << u"Nein"_s << false;
    QTest::newRow("the opened version's archive, question dismissed")
        << Damaged::Opened << false << u"Escape"_s << false;
    QTest::newRow("the opened version's archive, editing at once") << Damaged::Opened << true << u"Nein"_s << false;
    QTest::newRow("the archive the planners received") << Damaged::Published << false << QString() << false;
}

// At start the opened version's archive and the newest published one are read in the background; damage is told
// before an editing window opens, with what repairs it: the next save the version's own archive (offered at once),
// the next publication the planners' copy. Nothing is written without a "Ja".
void TestMainManager::damagedArchivesAreToldBeforeEditing()
{
    QFETCH(Damaged, damaged);
    QFETCH(bool, editingAtOnce);
    QFETCH(QString, answer);
    QFETCH(bool, saved);
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* first = KzSysEdit::getInstance();
    Sandbox::writeFile(first->getWorkingPathOfWaggons() + u"IC/wagen.eps"_s, "gespeichert");
    QVERIFY(first->PublishLibrary()); // version 1 reaches the approval folder
    first->closeLibrary();
    resetSysEditForTests();
    KzSysEdit* second = KzSysEdit::getInstance();
    QVERIFY(second->SaveCertificate() && second->SaveLibraryArchive()); // version 2, saved
    second->closeLibrary();
    resetSysEditForTests();
    const QString archive = damaged == Damaged::Opened ? sandbox.backup() + u"00000000000000000002.ZIP"_s
                                                       : sandbox.approval() + V1 + u".ZIP"_s;
    if (damaged != Damaged::None) {
        QVERIFY(Fixtures::damageEntryContent(archive, "Waggons/IC/wagen.eps"));
    }
    const QByteArray bytes = Sandbox::readFile(archive);
    ScriptedDialogue dialogue;
    if (damaged == Damaged::Opened) {
        dialogue.expectAnswers({answer});
    } else if (damaged == Damaged::Published) {
        dialogue.expectMessage(Dialogue::Kind::Warning, QString());
    }
    TFormMain form;
    form.openLibraryAtStart();
    if (damaged != Damaged::None && !editingAtOnce) {
        // Told as soon as it is found, while the user still looks at the main window.
        QTRY_COMPARE_WITH_TIMEOUT(dialogue.shown().size(), qsizetype(1), 10000);
    }
    int toldWhenEditing = -1;
    const QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        toldWhenEditing = int(dialogue.shown().size());
        if (QWidget* editing = QApplication::activeModalWidget()) {
            editing->close();
        }
    });
    form.ActionOpenEditMetadataExecute(nullptr);

    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    QCOMPARE(toldWhenEditing, damaged == Damaged::None ? 0 : 1);
    if (damaged == Damaged::Opened) {
        const ScriptedDialogue::Shown& shown = dialogue.shown().first();
        QVERIFY2(shown.text.startsWith(
                     u"Beschädigt ist das Archiv der Version 00000000000000000002, die gerade "
                     "bearbeitet wird:\r\n%1:\r\nWaggons/IC/wagen.eps: "_s.arg(QDir::toNativeSeparators(archive))),
                 qPrintable(shown.text));
        QVERIFY2(shown.text.endsWith(u"\r\nDie nächste Speicherung schreibt es aus dem Arbeitsverzeichnis neu.\r\n\r\n"
                                     "Soll die Bibliothek jetzt gespeichert werden?"_s),
                 qPrintable(shown.text));
        QCOMPARE(shown.escape, Dialogue::Button::No);
    } else if (damaged == Damaged::Published) {
        const QString text = dialogue.shown().first().text;
        QVERIFY2(text.startsWith(u"Beschädigt ist die Kopie für die Planer im Freigabeverzeichnis:\r\n%1:\r\n"
                                 "Waggons/IC/wagen.eps: "_s.arg(QDir::toNativeSeparators(archive))),
                 qPrintable(text));
        QVERIFY2(text.endsWith(u"\r\nDie nächste Veröffentlichung („Bibliothek veröffentlichen“) schreibt sie neu; bis "
                               "dahin erhalten die Planer eine beschädigte Bibliothek."_s),
                 qPrintable(text));
    }
    if (saved) {
        // Saved from the working folder: the archive is whole again.
        QVERIFY(Sandbox::readFile(archive) != bytes);
        QCOMPARE(KzMain::getInstance()->CheckArchives({archive}).value(0).text(), QString());
    } else {
        QCOMPARE(Sandbox::readFile(archive), bytes);
    }
}

// "Beenden" while the check at start still reads a large archive over a slow share: the check is stopped, not
// waited for, and nothing is told about what it did not finish.
void TestMainManager::endsPromptlyWhileTheStartCheckRuns()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    KzSysEdit* first = KzSysEdit::getInstance();
    // Random, so stored: read in many pieces, each of which the slow share delays.
    QByteArray picture(24 << 20, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
    Sandbox::writeFile(first->getWorkingPathOfWaggons() + u"IC/gross.bmp"_s, picture);
    QVERIFY(first->SaveCertificate() && first->SaveLibraryArchive());
    first->closeLibrary();
    resetSysEditForTests();
    const Faults::SlowRead slow(sandbox.backup() + V1 + u".ZIP"_s, 40);
    ScriptedDialogue dialogue;
    auto form = std::make_unique<TFormMain>();
    form->openLibraryAtStart();
    form->show();
    QTest::qWait(300); // the check is on its way through the archive

    QElapsedTimer ending;
    ending.start();
    form->findChild<QAction*>(u"ActionCloseApplication"_s)->trigger();
    KzSysEdit::getInstance()->closeLibrary();
    form.reset();
    const qint64 took = ending.elapsed();

    QVERIFY2(took < 300, qPrintable(u"%1 ms"_s.arg(took)));
    QVERIFY2(dialogue.shown().isEmpty(), qPrintable(dialogue.shownTexts().join(u"\n"_s)));
}

int main(int argc, char** argv)
{
    Application application(argc, argv);
    TestMainManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainManager.moc"
