/*
 * Qt Test cases for the window that lists library changes, reached from the graphics edit form and
 * from the versions dialog. Fixture builds a sandbox in which version V1 is archived in the backup
 * folder and the working library then differs from it. Each modal window is driven from a
 * zero-delay timer queued before the click that opens it, because the click blocks in that
 * window's event loop. ScriptedDialogue answers message boxes, so each expectation must be queued,
 * in order, before the click that raises it; done() then checks that all were used.
 */
#include "app/MainManager.h"
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "graphics/EditGraphic.h"
#include "graphics/ShowChanges.h"
#include "platform/AnsiText.h"
#include "support/ArchiveFixtures.h"
#include "support/Layout.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace {

// Twenty-digit version names used in archive file names such as backup()+V1+".ZIP" and inside the
// expected German texts.
const QString V1 = u"00000000000000000001"_s;
const QString V2 = u"00000000000000000002"_s;

void writePicture(const QString& path, Qt::GlobalColor colour)
{
    // QImage::save does not create folders, so the parent path is made first; a failing QVERIFY
    // here returns only from this helper.
    QDir().mkpath(QFileInfo(path).path());
    // A solid colour on every pixel lets previewColour identify the picture from its centre pixel
    // alone.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// Version 1 published with one traction-unit category of two graphics; the run opens version 2 on top of it, in
// which one graphic got a new preview and one graphic and one display-case type were added.
struct Fixture
{
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    QString library;
    // Created last, after every library file is written.
    std::unique_ptr<TFormEditGraphic> form;

    // With published false, no archive or library edits are made and the library is expected to be
    // named V1.
    explicit Fixture(bool published = true)
    {
        sandbox.writeSettings();
        if (published) {
            // The published/V1 folder is only the source of the backup archive; the change window
            // compares against that archive.
            const QString folder = sandbox.path(u"published/"_s) + V1 + u'/';
            Sandbox::writeFile(folder + u"Certificate.INI"_s,
                               "[IDENT]\r\nversion=00000000000000000001\r\nstate=1\r\n"
                               "created=04.03.2015 09:15:02\r\nmodified=04.03.2015 09:15:02\r\n");
            Sandbox::writeFile(folder + u"TractionUnits/BR 101/Lok.EPS"_s, "%!PS Lok\n");
            writePicture(folder + u"TractionUnits/BR 101/Lok.jpg"_s, Qt::darkRed);
            Sandbox::writeFile(folder + u"TractionUnits/BR 101/Alt.EPS"_s, "%!PS Alt\n");
            writePicture(folder + u"TractionUnits/BR 101/Alt.bmp"_s, Qt::darkGreen);
            Sandbox::writeFile(folder + u"Vitrines/Vitrines.INI"_s, "[Vitrine A]\r\nactive=1\r\nheigh=960\r\n");
            QDir().mkpath(sandbox.backup());
            // This backup/V1.ZIP is what later counts as the published state.
            QVERIFY(KzMain::getInstance()->CreateArchive(sandbox.backup() + V1 + u".ZIP"_s, folder));
        }
        KzSysEdit* sysEdit = KzSysEdit::getInstance();
        library = sysEdit->getBasicPath();
        // Once a V1 archive exists, the library is expected to be named V2.
        QCOMPARE(sysEdit->GetNameOfLibrary(), published ? V2 : V1);
        if (published) {
            // Three changes: Lok's preview turns dark blue, Neu is added and Vitrine B is added;
            // Alt is left alone, so it must not appear in the tree.
            writePicture(library + u"TractionUnits/BR 101/Lok.jpg"_s, Qt::darkBlue);
            Sandbox::writeFile(library + u"TractionUnits/BR 101/Neu.EPS"_s, "%!PS Neu\n");
            writePicture(library + u"TractionUnits/BR 101/Neu.jpg"_s, Qt::yellow);
            Sandbox::writeFile(library + u"Vitrines/Vitrines.INI"_s,
                               "[Vitrine A]\r\nactive=1\r\nheigh=960\r\n[Vitrine B]\r\nactive=0\r\n");
        }
        form = std::make_unique<TFormEditGraphic>();
        form->show();
        // Waits until the form is on screen so that the mouse click reaches a visible button.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Clicks the frame's button and runs `inside` in the change window it opens; false when none opened.
    bool inChangeWindow(const QString& button, const std::function<void(TFormShowChanges*)>& inside)
    {
        bool opened = false;
        // Queued before the click; it runs inside the modal loop the click starts, so
        // activeModalWidget is then the change window.
        QTimer::singleShot(0, [&] {
            if (auto* window = qobject_cast<TFormShowChanges*>(QApplication::activeModalWidget())) {
                opened = true;
                inside(window);
                // Closing ends the modal loop, which lets mouseClick return.
                window->close(); // whatever the test left open
            }
        });
        QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
        return opened;
    }

    // A successful publication leaves V2.ZIP in the approval folder.
    bool approved() const { return QFileInfo::exists(sandbox.approval() + V2 + u".ZIP"_s); }
};

// Flattens the tree in pre-order and prefixes two spaces per ancestor, so "geändert: Lok" under
// "Triebwagen / BR 101" under "Grafiken" gets four spaces.
QStringList treeTexts(const TFormShowChanges* window)
{
    QStringList texts;
    for (QTreeWidgetItemIterator it(window->findChild<QTreeWidget*>(u"treeChanges"_s)); *it; ++it) {
        QString indent;
        for (const QTreeWidgetItem* parent = (*it)->parent(); parent; parent = parent->parent()) {
            indent += u"  "_s;
        }
        texts << indent + (*it)->text(0);
    }
    return texts;
}

// The colour the label's picture shows, as the nearest of the fixture's colours: JPEG shifts them a little.
QColor previewColour(const TFormShowChanges* window, const QString& label)
{
    const QPixmap picture = window->findChild<QLabel*>(label)->pixmap();
    if (picture.isNull()) {
        // An empty label yields an invalid colour, which fails any comparison with a fixture
        // colour.
        return QColor();
    }
    const QColor shown = picture.toImage().pixelColor(picture.width() / 2, picture.height() / 2);
    // Sum of the absolute RGB differences; for example, a pixel (126,2,1) is 5 away from darkRed
    // (128,0,0).
    const auto distance = [&shown](const QColor& colour) {
        return qAbs(shown.red() - colour.red()) + qAbs(shown.green() - colour.green())
            + qAbs(shown.blue() - colour.blue());
    };
    QColor nearest;
    for (const QColor colour : {QColor(Qt::darkRed), QColor(Qt::darkGreen), QColor(Qt::darkBlue), QColor(Qt::yellow)}) {
        if (!nearest.isValid() || distance(colour) < distance(nearest)) {
            nearest = colour;
        }
    }
    // Beyond 24 the real pixel is returned, so the failing QCOMPARE shows what was actually
    // displayed.
    return distance(nearest) < 24 ? nearest : shown;
}

QString labelText(const TFormShowChanges* window, const QString& label)
{
    return window->findChild<QLabel*>(label)->text();
}

} // namespace

// Each slot builds its own Fixture, so no test sees files left by another.
class TestShowChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheChangesWithBothPreviews();
    void exportsTheListAsText();
    void publishingAsksAfterShowingTheChanges_data();
    void publishingAsksAfterShowingTheChanges();
    void firstPublicationAsks_data();
    void firstPublicationAsks();
    void unreadablePublishedVersionIsExplained();
    void comparesTwoKeptVersions_data();
    void comparesTwoKeptVersions();
};

void TestShowChanges::showsTheChangesWithBothPreviews()
{
    Fixture f;
    QVERIFY(f.inChangeWindow(u"buttonShowChanges"_s, [](TFormShowChanges* window) {
        QCOMPARE(labelText(window, u"labelHeadline"_s),
                 u"Änderungen der Version %1 seit der Freigabe der Version %2"_s.arg(V2, V1));
        QCOMPARE(treeTexts(window),
                 (QStringList {u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    geändert: Lok"_s,
                               u"    hinzugefügt: Neu"_s, u"Vitrinentypen"_s, u"  hinzugefügt: Vitrine B"_s}));
        // The publish button stays hidden when the window is opened only to show changes.
        QVERIFY(!window->findChild<QPushButton*>(u"buttonPublish"_s)->isVisible());
        // The first changed graphic is chosen: the published preview from the archive beside the new one.
        QCOMPARE(previewColour(window, u"labelPublishedPreview"_s), QColor(Qt::darkRed));
        QCOMPARE(previewColour(window, u"labelCurrentPreview"_s), QColor(Qt::darkBlue));
        auto* tree = window->findChild<QTreeWidget*>(u"treeChanges"_s);
        // Neu exists only in V2, so the published side has no picture to show.
        tree->setCurrentItem(tree->findItems(u"hinzugefügt: Neu"_s, Qt::MatchExactly | Qt::MatchRecursive).value(0));
        QCOMPARE(labelText(window, u"labelPublishedPreview"_s), u"Nicht vorhanden"_s);
        QCOMPARE(previewColour(window, u"labelCurrentPreview"_s), QColor(Qt::yellow));
        // Layout::cutTexts must report nothing for this window.
        QCOMPARE(Layout::cutTexts(window), QStringList());
    }));
    // Showing changes raises no message box at all.
    QVERIFY(f.dialogue.shown().isEmpty());
}

void TestShowChanges::exportsTheListAsText()
{
    Fixture f;
    // The default export name, written beforehand so that the second export has to ask about
    // replacing it.
    const QString file = f.sandbox.path(u"mail/"_s) + u"Änderungen %1 seit %2.txt"_s.arg(V2, V1);
    Sandbox::writeFile(file, "eine ältere Liste");
    // A folder that cannot take the file: the user reads why, and the old list stays.
    Sandbox::writeFile(f.sandbox.path(u"datei"_s), "keine Mappe");
    // The first export gets the datei folder and a warning; the second gets mail, answers yes to
    // replacing, and is told where the file was saved.
    f.dialogue.expectFolder(f.sandbox.path(u"datei"_s))
        .expectMessage(Dialogue::Kind::Warning, QString())
        .expectFolder(f.sandbox.path(u"mail"_s))
        .expectQuestion(u"Die Datei [%1] ist schon vorhanden. Soll sie ersetzt werden?"_s.arg(file), true)
        .expectMessage(Dialogue::Kind::Information, u"Die Änderungsliste wurde gespeichert [%1]"_s.arg(file));
    QVERIFY(f.inChangeWindow(u"buttonShowChanges"_s, [](TFormShowChanges* window) {
        window->findChild<QPushButton*>(u"buttonExport"_s)->click();
        window->findChild<QPushButton*>(u"buttonExport"_s)->click();
    }));
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    // Index 0 is the warning from the failed first export.
    QVERIFY(f.dialogue.shownTexts().value(0).startsWith(u"Die Änderungsliste konnte nicht gespeichert werden"_s));
    // The old content is gone: the headline, a blank line, then each top-level group, with a blank
    // line between groups.
    QCOMPARE(AnsiText::readLines(file),
             (QStringList {u"Änderungen der Version %1 seit der Freigabe der Version %2"_s.arg(V2, V1), QString(),
                           u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    geändert: Lok"_s, u"    hinzugefügt: Neu"_s,
                           QString(), u"Vitrinentypen"_s, u"  hinzugefügt: Vitrine B"_s}));
}

void TestShowChanges::publishingAsksAfterShowingTheChanges_data()
{
    QTest::addColumn<QString>("button");
    // The answer 1 means yes and 0 means no.
    QTest::addColumn<int>("answer"); // -1: no question
    QTest::addColumn<bool>("published");

    QTest::newRow("Ja publishes") << u"buttonPublish"_s << 1 << true;
    QTest::newRow("Nein stays in the window") << u"buttonPublish"_s << 0 << false;
    QTest::newRow("Abbrechen asks nothing") << u"buttonClose"_s << -1 << false;
}

void TestShowChanges::publishingAsksAfterShowingTheChanges()
{
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(bool, published);
    Fixture f;
    // The close button ends the window without any question, so none is queued for that row.
    if (answer >= 0) {
        f.dialogue.expectQuestion(u"Soll die Version %1 mit diesen Änderungen veröffentlicht werden?\r\nDer Schritt "
                                  "kann nicht rückgängig gemacht werden."_s.arg(V2),
                                  answer == 1);
    }
    if (published) {
        f.dialogue.expectMessage(Dialogue::Kind::Information, QString());
    }
    bool stayed = false;
    // Opened through the publish button, the window shows the publish button and labels the close
    // button Abbrechen.
    QVERIFY(f.inChangeWindow(u"buttonPublishLibrary"_s, [&](TFormShowChanges* window) {
        QVERIFY(window->findChild<QPushButton*>(u"buttonPublish"_s)->isVisible());
        QCOMPARE(window->findChild<QPushButton*>(u"buttonClose"_s)->text(), u"&Abbrechen"_s);
        window->findChild<QPushButton*>(button)->click();
        // Read right after the click: only a no answer keeps the window open.
        stayed = window->isVisible();
    }));
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    QCOMPARE(stayed, answer == 0);
    QCOMPARE(f.approved(), published);
}

void TestShowChanges::firstPublicationAsks_data()
{
    // What the approval folder holds before ("" for nothing), the answer, and what the question says of it.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("published");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty approval folder, Ja")
        << QString() << u"Ja"_s << true << u"Im Freigabeverzeichnis liegt noch kein Archiv"_s;
    QTest::newRow("empty approval folder, Escape")
        << QString() << u"Escape"_s << false << u"Im Freigabeverzeichnis liegt noch kein Archiv"_s;
    QTest::newRow("an archive of another tool there, Nein")
        << u"Altbestand.ZIP"_s << u"Nein"_s << false << u"Aus dem Freigabeverzeichnis werden dabei entfernt"_s;
    QTest::newRow("an archive of another tool there, Ja")
        << u"Altbestand.ZIP"_s << u"Ja"_s << true << u"Aus dem Freigabeverzeichnis werden dabei entfernt"_s;
}

// The first publication cannot be undone any more than the later ones: it asks too, and says what the planners'
// folder holds now.
void TestShowChanges::firstPublicationAsks()
{
    QFETCH(QString, before);
    QFETCH(QString, answer);
    QFETCH(bool, published);
    QFETCH(QString, said);
    // With no V1 archive there is nothing published to compare against.
    Fixture f(false);
    if (!before.isEmpty()) {
        // Stands for a file placed in the approval folder by someone else.
        Sandbox::writeFile(f.sandbox.approval() + before, "was die Planer haben");
    }
    // Showing changes still opens the window, with the no-published-version headline and an empty
    // tree.
    QVERIFY(f.inChangeWindow(u"buttonShowChanges"_s, [](TFormShowChanges* window) {
        QCOMPARE(labelText(window, u"labelHeadline"_s), u"Es gibt noch keine freigegebene Version."_s);
        QCOMPARE(treeTexts(window), QStringList());
    }));
    // Answers are given by button text, so Escape stands for closing the question without
    // choosing.
    f.dialogue.expectAnswers({answer});
    if (published) {
        f.dialogue.expectMessage(Dialogue::Kind::Information, QString());
    }
    // Without a published version, publishing skips the change window and asks directly.
    QVERIFY(!f.inChangeWindow(u"buttonPublishLibrary"_s, [](TFormShowChanges*) {}));
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    // The first shown text is the question; any information message follows it.
    const QString question = f.dialogue.shown().first().text;
    QVERIFY2(question.startsWith(u"Es gibt noch keine freigegebene Version. Soll die Version %1 als erste "
                                 "veröffentlicht werden?"_s.arg(V1))
                 && question.contains(said) && question.contains(before),
             qPrintable(question));
    QCOMPARE(QFileInfo::exists(f.sandbox.approval() + V1 + u".ZIP"_s), published);
    // The foreign archive is removed only when the publication goes ahead.
    QCOMPARE(QFileInfo::exists(f.sandbox.approval() + before), !published || before.isEmpty());
}

void TestShowChanges::unreadablePublishedVersionIsExplained()
{
    Fixture f;
    // Overwrites the V1 archive with bytes that are not a ZIP, so the published state cannot be
    // read.
    Sandbox::writeFile(f.sandbox.backup() + V1 + u".ZIP"_s, "kein Archiv");
    // Showing changes gets only a warning; publishing asks whether to go on anyway, and the answer
    // is no.
    f.dialogue.expectMessage(Dialogue::Kind::Warning, QString()).expectQuestion(QString(), false);
    QVERIFY(!f.inChangeWindow(u"buttonShowChanges"_s, [](TFormShowChanges*) {}));
    QVERIFY(!f.inChangeWindow(u"buttonPublishLibrary"_s, [](TFormShowChanges*) {}));
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    const QStringList texts = f.dialogue.shownTexts();
    // Index 0 is the warning from showing changes and index 1 the question from publishing.
    QVERIFY(texts[0].startsWith(u"Die Änderungen seit der letzten Freigabe konnten nicht ermittelt werden.\r\n"_s));
    QVERIFY(texts[0].contains(V1));
    QVERIFY(texts[1].endsWith(u"\r\nSoll die Bibliothek trotzdem veröffentlicht werden?"_s));
    // Declining the question leaves nothing in the approval folder.
    QVERIFY(!f.approved());
}

void TestShowChanges::comparesTwoKeptVersions_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("both sound") << false;
    QTest::newRow("an entry of the older one damaged") << true;
}

// Two rows picked in the versions window show what changed from the older to the newer version, both read from
// their archives, with both previews and the same text export. Damage in either is told first, also in an entry
// the comparison does not read.
void TestShowChanges::comparesTwoKeptVersions()
{
    QFETCH(bool, damaged);
    Fixture f;
    KzSysEdit* sysEdit = KzSysEdit::getInstance();
    // Writes the certificate and library archive for V2, so the versions window has two kept
    // versions.
    QVERIFY(sysEdit->SaveCertificate() && sysEdit->SaveLibraryArchive());
    if (damaged) {
        // Alt is identical in both versions, so the comparison never reads the damaged entry, yet
        // the damage must still be reported.
        QVERIFY(Fixtures::damageEntryContent(f.sandbox.backup() + V1 + u".ZIP"_s, "TractionUnits/BR 101/Alt.EPS"));
        f.dialogue.expectMessage(Dialogue::Kind::Warning, QString());
    }
    // The working folder moves on; the comparison reads the archives only.
    writePicture(f.library + u"TractionUnits/BR 101/Lok.jpg"_s, Qt::yellow);
    const QString file = f.sandbox.path(u"mail/Vergleich.txt"_s);
    QDir().mkpath(f.sandbox.path(u"mail"_s));
    bool compared = false;
    // Context object for both timers, so any timer still pending is dropped when the test returns.
    const QObject scope;
    // Fires inside the versions dialog's modal loop that ActionOpenVersionsExecute starts.
    QTimer::singleShot(0, &scope, [&] {
        auto* versions = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(versions);
        auto* table = versions->findChild<QTableWidget*>(u"tableVersions"_s);
        auto* compare = versions->findChild<QPushButton*>(u"buttonCompare"_s);
        QVERIFY(!compare->isEnabled());
        // Compare is enabled only with two rows selected, and restore is then disabled.
        table->selectAll();
        QVERIFY(compare->isEnabled());
        QVERIFY(!versions->findChild<QPushButton*>(u"buttonRestore"_s)->isEnabled());
        // Queued before the compare click so that it runs inside the change window's own modal
        // loop.
        QTimer::singleShot(0, &scope, [&] {
            auto* window = qobject_cast<TFormShowChanges*>(QApplication::activeModalWidget());
            QVERIFY(window);
            compared = true;
            QCOMPARE(window->windowTitle(), u"Änderungen zwischen zwei Versionen"_s);
            QCOMPARE(labelText(window, u"labelHeadline"_s),
                     u"Änderungen der Version %1 gegenüber der Version %2"_s.arg(V2, V1));
            QCOMPARE(treeTexts(window),
                     (QStringList {u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    geändert: Lok"_s,
                                   u"    hinzugefügt: Neu"_s, u"Vitrinentypen"_s, u"  hinzugefügt: Vitrine B"_s}));
            QCOMPARE(labelText(window, u"labelPublishedCaption"_s), u"Version "_s + V1);
            QCOMPARE(labelText(window, u"labelCurrentCaption"_s), u"Version "_s + V2);
            QCOMPARE(previewColour(window, u"labelPublishedPreview"_s), QColor(Qt::darkRed));
            QCOMPARE(previewColour(window, u"labelCurrentPreview"_s), QColor(Qt::darkBlue));
            // The export name uses the same pattern as after a publication, even though the
            // headline differs.
            QCOMPARE(window->exportFileName(), u"Änderungen %1 seit %2.txt"_s.arg(V2, V1));
            QVERIFY(window->ExportText(file));
            window->close();
        });
        compare->click();
        // Closing the versions dialog after the change window has closed lets
        // ActionOpenVersionsExecute return.
        versions->close();
    });

    TFormMain form;
    // Returns only after both nested windows have closed, so everything checked below has already
    // happened.
    form.ActionOpenVersionsExecute(nullptr);

    QVERIFY(compared);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    if (damaged) {
        // The damage warning is the last message shown; it names the version and the entry before
        // the unreliability note.
        const QString told = f.dialogue.shown().last().text;
        QVERIFY2(told.startsWith(u"Beschädigt ist:\r\nVersion %1:\r\nTractionUnits/BR 101/Alt.EPS: "_s.arg(V1)),
                 qPrintable(told));
        QVERIFY2(told.endsWith(u"\r\nWas der Vergleich von diesen Dateien zeigt, ist nicht verlässlich."_s),
                 qPrintable(told));
    }
    // The file must match the ANSI line joining of the same lines that the change window's tree
    // shows, under the comparison headline.
    QCOMPARE(
        Sandbox::readFile(file),
        AnsiText::joinLines({u"Änderungen der Version %1 gegenüber der Version %2"_s.arg(V2, V1), QString(),
                             u"Grafiken"_s, u"  Triebwagen / BR 101"_s, u"    geändert: Lok"_s,
                             u"    hinzugefügt: Neu"_s, QString(), u"Vitrinentypen"_s, u"  hinzugefügt: Vitrine B"_s}));
}

// Creates the QApplication that the widgets need and runs each slot, repeating data-driven ones
// once per row.
QTEST_MAIN(TestShowChanges)
#include "tst_ShowChanges.moc"
