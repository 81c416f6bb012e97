#include "Application.h"
#include "Exception.h"
#include "HandlerGuard.h"
#include "MainManager.h"
#include "ScriptedDialogue.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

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
    void throwingHandlerIsShownAndWindowStaysUsable();
    void exceptionEscapingAnEventIsShown();
};

void TestMainManager::captionAndSize()
{
    TFormMain form;
    QCOMPARE(form.windowTitle(), u"ZLA-Manager"_s);
    QCOMPARE(form.size(), QSize(1024, 768));
    QCOMPARE(form.font().family(), u"Tahoma"_s);
}

void TestMainManager::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");

    QTest::newRow("settings") << u"ActionOpenSysEdit"_s << u"Einstellungen"_s
                              << u"Einstellungen für KOB-Manager öffnen ..."_s;
    QTest::newRow("info") << u"ActionOpenInfo"_s << u"Info"_s << u"Info über ..."_s;
    QTest::newRow("graphics") << u"ActionOpenEditGraphic"_s << u"Bibliothek bearbeiten"_s
                              << u"Öffnet die Bearbeitung der Bibliothek"_s;
    QTest::newRow("close") << u"ActionCloseApplication"_s << u"&Beenden"_s << QString();
    QTest::newRow("master data") << u"ActionOpenEditMetadata"_s << u"Stammdatenpflege"_s << QString();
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
    QCOMPARE(
        topLevel,
        (QStringList { u"Datei"_s, u"Bibliothek bearbeiten"_s, u"Stammdatenpflege"_s, u"Einstellungen"_s, u"Info"_s }));
    QMenu* file = form.menuBar()->actions().first()->menu();
    QVERIFY(file);
    QCOMPARE(file->actions().size(), 1);
    QCOMPARE(file->actions().first()->objectName(), u"ActionCloseApplication"_s);

    const QList<std::pair<QString, QString>> buttons = { { u"buttonEditGraphic"_s, u"ActionOpenEditGraphic"_s },
                                                         { u"buttonEditMetadata"_s, u"ActionOpenEditMetadata"_s },
                                                         { u"buttonSysEdit"_s, u"ActionOpenSysEdit"_s } };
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

void TestMainManager::throwingHandlerIsShownAndWindowStaysUsable()
{
    ScriptedDialogue dialogue;
    TFormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* button = form.findChild<QToolButton*>(u"buttonEditGraphic"_s);
    int calls = 0;
    connect(button, &QToolButton::clicked, &form, HandlerGuard::guard([&calls] {
                ++calls;
                throw Exception(u"Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]"_s);
            }));
    dialogue.expectMessage(Dialogue::Kind::Error, u"Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]."_s)
        .expectMessage(Dialogue::Kind::Error, u"Verzeichnis konnte nicht erzeugt werden [X:\\Backup\\]."_s);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(calls, 2);
    QVERIFY(dialogue.done());
    QVERIFY(form.isVisible());
}

namespace {

class Throwing : public QObject
{
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User) {
            throw Exception(u"Fehler im Ereignis!"_s);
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

int main(int argc, char** argv)
{
    Application application(argc, argv);
    TestMainManager test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainManager.moc"
