#include "AnsiText.h"
#include "ClassMainManager.h"
#include "ClassSysEdit.h"
#include "EditGraphic.h"
#include "FrameEditGraphic.h"
#include "IniFile.h"
#include "Keyboard.h"
#include "MainManager.h"
#include "PictureContainer.h"
#include "Sandbox.h"
#include "ScriptedDialogue.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString V1 = u"00000000000000000001"_s;
const QStringList FrameButtons {u"buttonAddCategory"_s, u"buttonDeleteCategory"_s, u"buttonAddGraphic"_s,
                                u"buttonRemoveGraphic"_s, u"buttonPublishLibrary"_s};

// A library opened for the run with one traction-unit category, a picture folder to choose from, and the
// window on it, shown.
struct Fixture
{
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    std::unique_ptr<TFormEditGraphic> form;

    explicit Fixture(int state = 0)
    {
        sandbox.writeSettings();
        KzSysEdit* sysEdit = KzSysEdit::getInstance();
        Sandbox::writeFile(sysEdit->getWorkingPathOfTractionUnits() + u"BR 101/validation.bin"_s, "x");
        Sandbox::writeFile(sysEdit->getWorkingPathOfTractionUnits() + u"BR 218/validation.bin"_s, "x");
        for (const char* name : {"Lok.jpg", "Lok.EPS", "Wagen.bmp", "Wagen.EPS", "ohne.jpg"}) {
            writePicture(sandbox.path(u"P/"_s) + QString::fromUtf8(name));
        }
        sysEdit->getLibraryCertificate()->state = state;
        form = std::make_unique<TFormEditGraphic>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    static void writePicture(const QString& path)
    {
        if (path.endsWith(u".EPS"_s)) {
            Sandbox::writeFile(path, "%!PS-Adobe-3.0 EPSF-3.0\n");
            return;
        }
        QDir().mkpath(QFileInfo(path).path());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(path));
    }

    template<typename T> T* find(const QString& name) const
    {
        T* widget = form->findChild<T*>(name);
        if (!widget) {
            qFatal("no control %s", qPrintable(name));
        }
        return widget;
    }

    QComboBox* categories() const { return find<QComboBox>(u"comboBoxCategories"_s); }
    QListWidget* pictures() const { return find<QListWidget>(u"imageListBox"_s); }
    bool pictureAreaEnabled() const { return find<QWidget>(u"AdvPanelEditCategoryContent"_s)->isEnabled(); }
    void click(const QString& button) const { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    QStringList listed() const
    {
        QStringList names;
        for (int row = 0; row < pictures()->count(); ++row) {
            names << pictures()->item(row)->data(Qt::UserRole).toString();
        }
        return names;
    }
    QStringList items() const
    {
        QStringList names;
        for (int i = 0; i < categories()->count(); ++i) {
            names << categories()->itemText(i);
        }
        return names;
    }
    void page(int index) const { find<QTabWidget>(u"AdvOfficePagerMainCategorys"_s)->setCurrentIndex(index); }
    QString categoryFolder(const QString& main, const QString& name) const
    {
        return sandbox.working() + V1 + u'/' + main + u'/' + name + u'/';
    }
    QList<bool> enabled(const QStringList& names) const
    {
        QList<bool> states;
        for (const QString& name : names) {
            // The button's own state: the picture area around two of them is disabled while no category is chosen.
            const QPushButton* button = find<QPushButton>(name);
            states << button->isEnabledTo(button->parentWidget());
        }
        return states;
    }
};

} // namespace

class TestEditGraphicWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithNothingSelected();
    void addCategoryTrimsAndSelects();
    void addAndDeleteGraphics();
    void deleteCategory();
    void noGraphicWithoutCategory();
    void bannerPage();
    void states_data();
    void states();
    void publishingLocksForGood();
    void failedPublicationIsShownAndKeepsEditing();
    void saveClosesAfterARealSave();
    void refusedCategoryNameIsAnswered();
    void tabOrder_data();
    void tabOrder();
    void keys_data();
    void keys();
    void mnemonics();
};

void TestEditGraphicWindow::opensWithNothingSelected()
{
    Fixture f;
    QCOMPARE(f.form->windowTitle(), u"Grafik-Bibliothek bearbeiten"_s);
    QCOMPARE(f.form->size(), QSize(1024, 768));
    QCOMPARE(f.items(), (QStringList {u"BR 101"_s, u"BR 218"_s}));
    QCOMPARE(f.categories()->currentIndex(), -1);
    QVERIFY(!f.pictureAreaEnabled());
    QCOMPARE(f.find<QLineEdit>(u"labelEditVersion"_s)->text(), V1);
    // The newest save shown first.
    QCOMPARE(f.find<QComboBox>(u"comboBoxHistory"_s)->currentText(), u"1=05.03.2015 09:12:44"_s);
    QCOMPARE(f.find<QComboBox>(u"comboBoxHistory"_s)->count(), 2);

    // Cancelling the input box or the file chooser changes nothing.
    f.dialogue.expectInput(std::nullopt);
    f.click(u"buttonAddCategory"_s);
    f.categories()->setCurrentIndex(0);
    QVERIFY(f.pictureAreaEnabled());
    f.dialogue.expectFiles({});
    f.click(u"buttonAddGraphic"_s);
    QVERIFY(f.dialogue.done());
    QCOMPARE(f.dialogue.fileRequests.first().caption, u"Grafik wählen"_s);
    QCOMPARE(f.dialogue.fileRequests.first().folder, f.sandbox.path(u"P/"_s));
    QCOMPARE(QDir(f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s)).entryList(QDir::Files),
             QStringList {u"validation.bin"_s});
}

void TestEditGraphicWindow::addCategoryTrimsAndSelects()
{
    Fixture f;
    f.dialogue.expectInput(u"  Loks  "_s);
    f.click(u"buttonAddCategory"_s);
    QVERIFY(QFileInfo::exists(f.categoryFolder(u"TractionUnits"_s, u"Loks"_s) + u"validation.bin"_s));
    QCOMPARE(f.categories()->currentText(), u"Loks"_s);
    QVERIFY(f.pictureAreaEnabled());
    QCOMPARE(f.pictures()->count(), 0);
    // The input box offers the name last accepted.
    f.dialogue.expectInput(std::nullopt);
    f.click(u"buttonAddCategory"_s);
    QCOMPARE(f.dialogue.inputPrompts.size(), 2);
}

void TestEditGraphicWindow::addAndDeleteGraphics()
{
    Fixture f(2);
    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 101"_s));
    const QString p = f.sandbox.path(u"P/"_s);
    f.dialogue.expectFiles({p + u"Wagen.bmp"_s, p + u"Lok.jpg"_s})
        .expectQuestion(u"Es sind mehrere Grafiken markiert. \r\n Alle hinzufügen?"_s, true);
    f.click(u"buttonAddGraphic"_s);
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));
    QTRY_VERIFY(f.form->frame()->previewsLoaded());
    QCOMPARE(f.pictures()->item(0)->icon().pixmap(150, 112).toImage().pixelColor(75, 56), QColor(Qt::darkRed));

    f.dialogue.expectFiles({p + u"ohne.jpg"_s})
        .expectMessage(Dialogue::Kind::Warning,
                       u"Die EPS-Grafik [ohne.EPS] ist nicht vorhanden.\r\nDie Grafik wird nicht hinzugefügt."_s)
        .expectMessage(Dialogue::Kind::Warning, QString());
    f.click(u"buttonAddGraphic"_s);
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));

    f.pictures()->item(1)->setSelected(true);
    f.dialogue.expectQuestion(u"Die Grafik [Wagen.bmp] löschen?"_s, false);
    f.click(u"buttonRemoveGraphic"_s);
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));
    f.pictures()->item(1)->setSelected(true);
    f.dialogue.expectQuestion(u"Die Grafik [Wagen.bmp] löschen?"_s, true);
    f.click(u"buttonRemoveGraphic"_s);
    QCOMPARE(f.listed(), QStringList {u"Lok.jpg"_s});
    QVERIFY(f.dialogue.done());
    QCOMPARE(QDir(f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s)).entryList(QDir::Files, QDir::Name),
             (QStringList {u"Lok.EPS"_s, u"Lok.jpg"_s, u"validation.bin"_s}));
}

void TestEditGraphicWindow::deleteCategory()
{
    Fixture f;
    Sandbox::writeFile(f.categoryFolder(u"TractionUnits"_s, u"BR 218"_s) + u"lok.eps"_s, "eps");
    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 218"_s));
    f.dialogue.expectMessage(Dialogue::Kind::Warning,
                             u"Eine Kategorie kann nur gelöscht werden wenn ihr keine Grafiken zugeordnet sind"_s);
    f.click(u"buttonDeleteCategory"_s);
    QCOMPARE(f.categories()->currentText(), u"BR 218"_s);

    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 101"_s));
    f.click(u"buttonDeleteCategory"_s);
    QCOMPARE(f.items(), QStringList {u"BR 218"_s});
    QCOMPARE(f.categories()->currentIndex(), -1);
    QVERIFY(!QFileInfo::exists(f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s)));
    // With nothing selected, deleting touches nothing.
    f.click(u"buttonDeleteCategory"_s);
    QVERIFY(QFileInfo::exists(f.categoryFolder(u"TractionUnits"_s, u"BR 218"_s)));
    QVERIFY(f.dialogue.done());
}

void TestEditGraphicWindow::noGraphicWithoutCategory()
{
    Fixture f(2);
    const QString main = f.sandbox.working() + V1 + u"/TractionUnits/"_s;
    for (const QString& name : {u"Loks"_s, u"Wagen"_s}) {
        f.dialogue.expectInput(name);
        f.click(u"buttonAddCategory"_s);
    }
    QCOMPARE(f.categories()->currentText(), u"Wagen"_s);
    QVERIFY(f.pictureAreaEnabled());
    f.click(u"buttonDeleteCategory"_s);
    QCOMPARE(f.categories()->currentIndex(), -1);
    QVERIFY(!f.pictureAreaEnabled());
    f.click(u"buttonAddGraphic"_s); // a disabled button: no file chooser
    QVERIFY(f.dialogue.done());

    // Should the action run all the same, the store adds nothing without a category, asks nothing, and the user
    // reads why.
    for (int attempt = 0; attempt < 2; ++attempt) {
        f.dialogue.expectFiles({f.sandbox.path(u"P/Lok.jpg"_s)})
            .expectMessage(
                Dialogue::Kind::Warning,
                u"Die Grafik konnte nicht hinzugefügt werden.\r\nKeine Kategorie ausgewählt [%1]"_s.arg(main));
        f.find<QAction>(u"ActionAddGraphic"_s)->trigger();
        QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
        QVERIFY(!f.pictureAreaEnabled());
    }
    QCOMPARE(QDir(main).entryList(QDir::Files), QStringList());
    QVERIFY(AnsiText::decode(f.sandbox.errorLogBytes()).contains(u"_Message:@Keine Kategorie ausgewählt ["_s));
}

void TestEditGraphicWindow::refusedCategoryNameIsAnswered()
{
    Fixture f;
    const QString main = f.sandbox.working() + V1 + u"/TractionUnits/"_s;
    f.dialogue.expectInput(u"a/b"_s)
        .expectMessage(Dialogue::Kind::Warning,
                       u"Die Kategorie [a/b] konnte nicht angelegt werden.\r\nVerzeichnis konnte nicht angelegt werden "
                       "[%1a/b]"_s.arg(main))
        .expectInput(std::nullopt);
    f.click(u"buttonAddCategory"_s);
    f.click(u"buttonAddCategory"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    // A prompt line, and after the refusal an empty field again.
    QCOMPARE(f.dialogue.inputPrompts, QStringList(2, u"Name der neuen Kategorie:"_s));
    QCOMPARE(f.dialogue.inputValues, QStringList(2, QString()));
    QCOMPARE(f.items(), (QStringList {u"BR 101"_s, u"BR 218"_s}));
}

void TestEditGraphicWindow::bannerPage()
{
    Fixture f;
    f.page(2);
    QCOMPARE(f.items(), (QStringList {u"Default"_s, u"Frankfurt"_s}));
    QVERIFY(QFileInfo::exists(f.categoryFolder(u"AdvertisingGraphic"_s, u"Default"_s) + u"validation.bin"_s));
    QVERIFY(!f.find<QPushButton>(u"buttonAddCategory"_s)->isVisible());
    QVERIFY(!f.find<QPushButton>(u"buttonDeleteCategory"_s)->isVisible());
    QVERIFY(f.form->frame()->isVisible());

    f.categories()->setCurrentIndex(1);
    f.dialogue.expectFiles({f.sandbox.path(u"P/Lok.jpg"_s)}).expectQuestion(u"Die Grafik [Lok] hinzufügen?"_s, true);
    f.click(u"buttonAddGraphic"_s);
    QCOMPARE(f.listed(), QStringList {u"AdvertisingGraphic.jpg"_s});

    f.page(1);
    QVERIFY(f.find<QPushButton>(u"buttonAddCategory"_s)->isVisible());
    QCOMPARE(f.categories()->currentIndex(), -1);
    QCOMPARE(f.pictures()->count(), 0);
    QVERIFY(!f.pictureAreaEnabled());
    // Opening the page again creates nothing new.
    QDir(f.categoryFolder(u"AdvertisingGraphic"_s, u"Default"_s)).removeRecursively();
    f.page(2);
    QCOMPARE(f.items(), QStringList {u"Frankfurt"_s});
    QVERIFY(f.dialogue.done());
}

void TestEditGraphicWindow::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("editable");

    QTest::newRow("in progress") << 0 << u"In Bearbeitung"_s << PictureContainer::LockOpen << true;
    QTest::newRow("published") << 1 << u"Veröffentlicht - Bearbeitung nicht möglich"_s << PictureContainer::LockClosed
                               << false;
    QTest::newRow("created") << 2 << u"Neu erstellt"_s << PictureContainer::LockOpen << true;
    QTest::newRow("unknown") << -1 << u"Unbekannt"_s << PictureContainer::LockClosed << false;
}

void TestEditGraphicWindow::states()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QFETCH(QString, picture);
    QFETCH(bool, editable);
    Fixture f(state);
    QCOMPARE(f.find<QLineEdit>(u"labeledEditState"_s)->text(), text);
    QCOMPARE(f.find<QPushButton>(u"buttonPublishLibrary"_s)->property("pictureName").toString(), picture);
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, editable));
}

void TestEditGraphicWindow::publishingLocksForGood()
{
    Fixture f;
    QCOMPARE(f.find<QPushButton>(u"buttonPublishLibrary"_s)->toolTip(),
             u"Nach der Veröffentlichung wird die Bibliothek automatisch von jedem KOB als neue Bibliothek verwendet. "
             "Der schritt kann nicht rückgängig gemacht werden."_s);
    f.dialogue.expectMessage(Dialogue::Kind::Information,
                             u"Die Version 00000000000000000001 ist veröffentlicht. Beim nächsten Start wird die "
                             "folgende Version zur Bearbeitung geöffnet."_s);
    f.click(u"buttonPublishLibrary"_s);
    QVERIFY(f.dialogue.done());
    QCOMPARE(QDir(f.sandbox.approval()).entryList(QDir::Files), QStringList {V1 + u".ZIP"_s});
    QCOMPARE(f.find<QLineEdit>(u"labeledEditState"_s)->text(), u"Veröffentlicht - Bearbeitung nicht möglich"_s);
    QCOMPARE(f.find<QPushButton>(u"buttonPublishLibrary"_s)->property("pictureName").toString(),
             PictureContainer::LockClosed);
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, false));
    f.page(2);
    f.page(1);
    QVERIFY(f.find<QPushButton>(u"buttonAddCategory"_s)->isVisible());
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, false));
    // The selector still shows every category.
    f.categories()->setCurrentIndex(-1);
    f.page(0);
    f.categories()->setCurrentIndex(0);
    QVERIFY(f.pictureAreaEnabled());
}

void TestEditGraphicWindow::failedPublicationIsShownAndKeepsEditing()
{
    Fixture f;
    IniFile(f.sandbox.programFolder() + u"KOBManager.INI"_s).writeString(u"PATHS"_s, u"ApprovalPath"_s, QString());
    f.dialogue.expectMessage(Dialogue::Kind::Warning,
                             u"Die Bibliothek konnte nicht veröffentlicht werden.\r\nFreigabeverzeichnis ist nicht "
                             "verfügbar []"_s);
    f.click(u"buttonPublishLibrary"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    QCOMPARE(f.find<QLineEdit>(u"labeledEditState"_s)->text(), u"In Bearbeitung"_s);
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, true));
}

void TestEditGraphicWindow::saveClosesAfterARealSave()
{
    Sandbox sandbox;
    sandbox.writeSettings();
    ScriptedDialogue dialogue;
    KzSysEdit::getInstance()->GetNameOfLibrary();
    TFormMain main;
    QPointer<TFormEditGraphic> first;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        first = qobject_cast<TFormEditGraphic*>(QApplication::activeModalWidget());
        QVERIFY(first);
        sandbox.advance(60);
        QTest::mouseClick(first->findChild<QPushButton*>(u"buttonTransfer"_s), Qt::LeftButton);
        QVERIFY(first->isVisible()); // "Übernehmen" never closes
        // The panel shows the save just made, the newest history line first.
        QCOMPARE(first->findChild<QLineEdit*>(u"labeledEditLastModified"_s)->text(), u"05.03.2015 09:13:44"_s);
        QCOMPARE(first->findChild<QComboBox*>(u"comboBoxHistory"_s)->currentText(), u"2=05.03.2015 09:13:44"_s);
        QTest::mouseClick(first->findChild<QPushButton*>(u"buttonSave"_s), Qt::LeftButton);
        closed = !first->isVisible();
    });
    main.findChild<QAction*>(u"ActionOpenEditGraphic"_s)->trigger();
    QVERIFY(closed);
    QVERIFY(first); // kept after closing
    QVERIFY(KzMain::getInstance()->ExtractArchive(sandbox.backup() + V1 + u".ZIP"_s, sandbox.path(u"check"_s)));
    // Two saves: the history of the new version has grown by two lines.
    QVERIFY(Sandbox::readFile(sandbox.path(u"check/"_s) + V1 + u"/Certificate.INI"_s).contains("3=05.03.2015"));

    // The next opening makes a new window; the old one is gone with everything it held.
    QPointer<TFormEditGraphic> second;
    QTimer::singleShot(0, [&] {
        second = qobject_cast<TFormEditGraphic*>(QApplication::activeModalWidget());
        second->findChild<QPushButton*>(u"buttonCancel"_s)->click();
    });
    main.findChild<QAction*>(u"ActionOpenEditGraphic"_s)->trigger();
    QVERIFY(!first);
    QVERIFY(second);
    QVERIFY(dialogue.done());
}

void TestEditGraphicWindow::tabOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");
    const QStringList categoryButtons {u"buttonAddCategory"_s, u"buttonDeleteCategory"_s};
    const QStringList rest {
        u"imageListBox"_s,         u"buttonAddGraphic"_s, u"buttonRemoveGraphic"_s, u"comboBoxHistory"_s,
        u"buttonPublishLibrary"_s, u"buttonCancel"_s,     u"buttonTransfer"_s,      u"buttonSave"_s};
    const QStringList top {u"AdvOfficePagerMainCategorys"_s, u"comboBoxCategories"_s};
    QTest::newRow("Triebwagen") << 0 << top + categoryButtons + rest;
    QTest::newRow("Waggons, the frame moved along") << 1 << top + categoryButtons + rest;
    QTest::newRow("Werbebanner, no category buttons") << 2 << top + rest;
}

void TestEditGraphicWindow::tabOrder()
{
    QFETCH(int, page);
    QFETCH(QStringList, order);
    Fixture f;
    f.page(page);
    QCOMPARE(Keyboard::tabChain(f.form.get()), order);
}

void TestEditGraphicWindow::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("open");
    QTest::newRow("Esc is Abbrechen") << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter in the category selector does nothing") << int(Qt::Key_Return) << true;
}

void TestEditGraphicWindow::keys()
{
    QFETCH(int, key);
    QFETCH(bool, open);
    Fixture f;
    QVERIFY(Keyboard::activate(f.form.get()));
    QVERIFY(f.categories()->hasFocus()); // choosing a category comes first

    QTest::keyClick(f.categories(), Qt::Key(key));

    QCOMPARE(f.form->isVisible(), open);
    QVERIFY(f.dialogue.shown().isEmpty());
    QVERIFY(QDir(f.sandbox.backup()).entryList({u"*.ZIP"_s}, QDir::Files).isEmpty());
}

void TestEditGraphicWindow::mnemonics()
{
    Fixture f;
    QVERIFY(Keyboard::activate(f.form.get()));
    QTest::keyClick(f.categories(), Qt::Key_I, Qt::AltModifier);
    QVERIFY(f.find<QComboBox>(u"comboBoxHistory"_s)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
    QVERIFY(f.categories()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
    QCOMPARE(f.find<QTabWidget>(u"AdvOfficePagerMainCategorys"_s)->currentIndex(), 1);
    QStringList captions;
    for (const QString& name : FrameButtons) {
        captions << f.find<QPushButton>(name)->text();
    }
    QCOMPARE(captions,
             (QStringList {u"Kategorie &hinzufügen"_s, u"Kategorie &entfernen"_s, u"&Grafik hinzufügen"_s,
                           u"Grafik ent&fernen"_s, u"Bibliothek &veröffentlichen"_s}));
    QCOMPARE(f.find<QPushButton>(u"buttonSave"_s)->text(), u"&Speichern"_s);
    QCOMPARE(f.find<QPushButton>(u"buttonTransfer"_s)->text(), u"&Übernehmen"_s);
}

QTEST_MAIN(TestEditGraphicWindow)
#include "tst_EditGraphic.moc"
