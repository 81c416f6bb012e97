/*
 * Tests KzEditGrafphic against a library opened in a Sandbox. It covers choosing the main category
 * and listing its categories, adding and deleting categories, adding and deleting graphics with
 * their EPS companions, and refusing every change once another run holds the library lock.
 * Category tests include names that would leave the main folder or clash with Windows device
 * names. Each test first builds a Library, which writes settings, opens the library through
 * KzSysEdit and fills a picture folder P, and only then builds the store. Dialogue expectations
 * are queued before the call that shows them. Outcomes are read back from the file system and the
 * sandbox's error log.
 */
#include "core/ClassSysEdit.h"
#include "graphics/ClassEditGraphic.h"
#include "platform/AnsiText.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QDir>
#include <QDirIterator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Version folder below the sandbox's working folder that holds the opened library; Library::main
// builds every category path under it.
const QString V1 = u"00000000000000000001"_s;

// Only plain files, sorted by name with capitals first, so results compare with literal lists and
// subfolders such as fest.jpg in deleteGraphic are left out.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A library opened for the run, and a picture folder P from which the user chooses graphics.
struct Library
{
    Sandbox sandbox;
    // Stands in for the user: questions and messages queued on it are matched in the order queued
    // against what the store shows, and done() tells whether every one was used.
    ScriptedDialogue dialogue;

    Library()
    {
        // Settings go in before the library is opened, so KzSysEdit finds its folders inside the
        // sandbox.
        sandbox.writeSettings();
        KzSysEdit::getInstance()->GetNameOfLibrary();
        // Each file holds its own name as content, so a copy can be traced to its source, as
        // addGraphic does for Lok.EPS; zug.eps in small letters and a.jpg.jpg with two extensions
        // serve the addGraphic rows that test them.
        for (const char* name :
             {"Lok.jpg", "Lok.EPS", "Wagen.bmp", "Wagen.EPS", "ohne.jpg", "a.jpg.jpg", "a.EPS", "zug.JPG", "zug.eps"}) {
            Sandbox::writeFile(picture(QString::fromUtf8(name)), name);
        }
    }

    // With an empty name this yields the picture folder itself, ending in a slash, which
    // addGraphic puts in place of %P/.
    QString picture(const QString& name) const { return sandbox.path(u"P/"_s) + name; }
    // The main category's folder with a trailing slash, e.g. main("Waggons") is working + V1 +
    // "/Waggons/", so category names can be appended directly.
    QString main(const QString& folder) const { return sandbox.working() + V1 + u'/' + folder + u'/'; }
};

} // namespace

class TestEditGraphic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainCategories();
    void addCategory();
    void categoryNamesStayInTheirFolder_data();
    void categoryNamesStayInTheirFolder();
    void categoryNamesNearDeviceNames_data();
    void categoryNamesNearDeviceNames();
    void deleteCategory();
    void addGraphic_data();
    void addGraphic();
    void deleteGraphic();
    void noGraphicWithoutCategory();
    void nothingChangesOnceTheLockIsTakenOver();
};

void TestEditGraphic::mainCategories()
{
    Library library;
    KzEditGrafphic store;
    // A store built fresh is already on main category 1, whose folder is TractionUnits.
    QCOMPARE(int(store.mainCategory), 1);
    QCOMPARE(store.mainCategoryPath, library.main(u"TractionUnits"_s));
    store.SetMainCategory(3);
    QCOMPARE(store.mainCategoryPath, library.main(u"AdvertisingGraphic"_s));
    // The stale entry must disappear: InitCategoryList rebuilds the list rather than appending,
    // and returns how many categories it found.
    QStringList categories {u"stale"_s};
    QCOMPARE(store.InitCategoryList(categories), 0);
    QCOMPARE(categories, QStringList());

    // 4 is outside the defined main categories: the store falls back to -1 with no path, logs the
    // message, and InitCategoryList then reports -1 instead of a count.
    store.SetMainCategory(4);
    QCOMPARE(int(store.mainCategory), -1);
    QCOMPARE(store.mainCategoryPath, QString());
    QVERIFY(library.sandbox.errorLogBytes().contains("_Message:@Kategorie ist nicht definiert\r\n"));
    QCOMPARE(store.InitCategoryList(categories), -1);
}

void TestEditGraphic::addCategory()
{
    Library library;
    KzEditGrafphic store;
    store.SetMainCategory(2);
    QVERIFY(store.AddCategory(u"IC Wagen"_s));
    // A folder made without AddCategory, so without validation.bin, still counts as a category.
    QDir().mkpath(library.main(u"Waggons"_s) + u"Von Hand"_s);
    QStringList categories;
    QCOMPARE(store.InitCategoryList(categories), 2);
    QCOMPARE(categories, (QStringList {u"IC Wagen"_s, u"Von Hand"_s}));
    const QString validation = library.main(u"Waggons"_s) + u"IC Wagen/validation.bin"_s;
    // validation.bin holds the creation time from the sandbox clock as dd.MM.yyyy hh:mm:ss, ended
    // by CR LF.
    QCOMPARE(Sandbox::readFile(validation), QByteArray("Created: 05.03.2015 09:12:44\r\n"));

    // An existing category is accepted and its validation file written anew.
    Sandbox::writeFile(library.main(u"Waggons"_s) + u"IC Wagen/x.jpg"_s, "x");
    // A later clock, so the rewritten validation file can be told apart from the first one.
    library.sandbox.setNow(QDateTime(QDate(2016, 2, 1), QTime(9, 5, 3)));
    QVERIFY(store.AddCategory(u"IC Wagen"_s));
    QCOMPARE(Sandbox::readFile(validation), QByteArray("Created: 01.02.2016 09:05:03\r\n"));
    // Files already in the category stay when it is added again.
    QCOMPARE(filesIn(library.main(u"Waggons"_s) + u"IC Wagen"_s), (QStringList {u"validation.bin"_s, u"x.jpg"_s}));
    // An empty log path means nothing was written to the error log.
    QVERIFY(library.sandbox.errorLogPath().isEmpty());
}

void TestEditGraphic::categoryNamesStayInTheirFolder_data()
{
    QTest::addColumn<QString>("name");
    // Whether the refusal writes the "Verzeichnis konnte nicht angelegt werden" entry; only the
    // empty name is refused without it.
    QTest::addColumn<bool>("logged");
    // AddCategory and DeleteCategory must both refuse each name: separators and dot names would
    // reach outside the main folder, and the others cannot be stored as a folder name on Windows.
    QTest::newRow("below a missing category") << u"A\\B"_s << true;
    QTest::newRow("with slash") << u"A/B"_s << true;
    QTest::newRow("parent") << u".."_s << true;
    QTest::newRow("parent of a sibling") << u"../Waggons/neu"_s << true;
    QTest::newRow("dot") << u"."_s << true;
    QTest::newRow("not storable on Windows") << u"Lok:1"_s << true;
    QTest::newRow("device") << u"CON"_s << true;
    QTest::newRow("device in small letters") << u"nul"_s << true;
    QTest::newRow("device with extension") << u"Aux.txt"_s << true;
    QTest::newRow("printer") << u"PRN"_s << true;
    QTest::newRow("first serial port") << u"COM1"_s << true;
    QTest::newRow("last serial port") << u"com9"_s << true;
    QTest::newRow("serial port with superscript") << u"COM\u00B2"_s << true;
    QTest::newRow("first printer port, two extensions") << u"LPT1.tar.gz"_s << true;
    QTest::newRow("last printer port") << u"Lpt9"_s << true;
    QTest::newRow("device, blank before the extension") << u"NUL .txt"_s << true;
    QTest::newRow("console input") << u"CONIN$"_s << true;
    QTest::newRow("console output with extension") << u"conout$.eps"_s << true;
    // With Loks present, a trailing dot or blank names the same folder on Windows, so
    // DeleteCategory must not remove Loks through it.
    QTest::newRow("trailing dot") << u"Loks."_s << true;
    QTest::newRow("trailing blank") << u"Loks "_s << true;
    QTest::newRow("only blanks") << u"   "_s << true;
    QTest::newRow("empty") << QString() << false;
}

void TestEditGraphic::categoryNamesStayInTheirFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, logged);
    Library library;
    KzEditGrafphic store;
    // Waggons/neu exists so the "../Waggons/neu" row has a real sibling folder it could reach.
    QDir().mkpath(library.main(u"Waggons"_s) + u"neu"_s);
    // An existing Loks category for the "Loks." and "Loks " rows to come near.
    Sandbox::writeFile(library.main(u"TractionUnits"_s) + u"Loks/validation.bin"_s, "x");
    const QString libraryFolder = library.sandbox.working() + V1;
    // Every file and folder below the working folder, recursive and sorted, so an entry created or
    // removed anywhere makes the two snapshots differ.
    const auto tree = [&] {
        QStringList entries;
        QDirIterator it(library.sandbox.working(), QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            entries << it.next();
        }
        entries.sort();
        return entries;
    };
    const QStringList before = tree();
    // Deletion is tried as well, so a name that resolves to an existing folder must be refused
    // there too.
    QVERIFY(!store.AddCategory(name));
    QVERIFY(!store.DeleteCategory(name));
    QCOMPARE(tree(), before);
    QCOMPARE(library.sandbox.errorLogBytes().contains("Verzeichnis konnte nicht angelegt werden ["), logged);
}

void TestEditGraphic::categoryNamesNearDeviceNames_data()
{
    QTest::addColumn<QString>("name");
    // Names that only resemble reserved device names must be accepted: a longer word, port ten, a
    // port without number, a device name as extension, and leading blanks.
    QTest::newRow("longer than a device") << u"CONSOLE"_s;
    QTest::newRow("port ten") << u"COM10"_s;
    QTest::newRow("port without number") << u"LPT"_s;
    QTest::newRow("device as extension") << u"Lok.NUL"_s;
    QTest::newRow("leading blanks") << u"  Loks"_s;
}

void TestEditGraphic::categoryNamesNearDeviceNames()
{
    QFETCH(QString, name);
    Library library;
    KzEditGrafphic store;
    // Created with its validation file under the name as given, leading blanks included, then
    // removed again with nothing logged.
    QVERIFY(store.AddCategory(name));
    QVERIFY(QFileInfo::exists(library.main(u"TractionUnits"_s) + name + u"/validation.bin"_s));
    QVERIFY(store.DeleteCategory(name));
    QVERIFY(!QFileInfo::exists(library.main(u"TractionUnits"_s) + name));
    QVERIFY(library.sandbox.errorLogPath().isEmpty());
}

void TestEditGraphic::deleteCategory()
{
    Library library;
    KzEditGrafphic store;
    const QString main = library.main(u"TractionUnits"_s);
    // One category holds an EPS, the other only a picture.
    QVERIFY(store.AddCategory(u"Mit Grafik"_s));
    Sandbox::writeFile(main + u"Mit Grafik/lok.eps"_s, "eps");
    QVERIFY(store.AddCategory(u"Nur Bild"_s));
    Sandbox::writeFile(main + u"Nur Bild/bild.jpg"_s, "jpg");

    // Expected once, for Mit Grafik; the category holding only a JPEG is removed with its picture
    // and without any question.
    library.dialogue.expectMessage(
        Dialogue::Kind::Warning, u"Eine Kategorie kann nur gelöscht werden wenn ihr keine Grafiken zugeordnet sind"_s);
    QVERIFY(!store.DeleteCategory(u"Mit Grafik"_s));
    QVERIFY(QFileInfo::exists(main + u"Mit Grafik/lok.eps"_s));
    QVERIFY(store.DeleteCategory(u"Nur Bild"_s));
    QVERIFY(!QFileInfo::exists(main + u"Nur Bild"_s));
    QVERIFY(library.dialogue.done());
    QVERIFY(library.sandbox.errorLogPath().isEmpty());

    // A category that does not exist fails and logs the method's name.
    QVERIFY(!store.DeleteCategory(u"Gibt es nicht"_s));
    QVERIFY(library.sandbox.errorLogBytes().contains("Method:@KzEditGrafphic::DeleteCategory\r\n"));
}

namespace {

// A question with the user's answer, or a warning.
struct Told
{
    QString text;
    // true: a question, answered with answer; false: a warning, and answer is unused.
    bool question;
    bool answer;
};
using Script = QList<Told>;

Told asked(const QString& text, bool answer)
{
    return {text, true, answer};
}

Told warned(const QString& text)
{
    return {text, false, false};
}

} // namespace

// Lets QTest::addColumn<Script> and QFETCH carry the list through QVariant.
Q_DECLARE_METATYPE(Script)

void TestEditGraphic::addGraphic_data()
{
    // 1 traction units, 2 waggons, 3 banner, as mainCategories shows.
    QTest::addColumn<int>("mainCategory");
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<Script>("script"); // what the user is asked and told, in order; "%P/" the pictures' folder
    // AddGraphic's return; files lists the expected category content besides validation.bin.
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("files");

    // The question names the base name, and both the picture and the EPS of the same base name are
    // copied.
    QTest::newRow("one graphic") << 1 << QStringList {u"Lok.jpg"_s}
                                 << Script {asked(u"Die Grafik [Lok] hinzufügen?"_s, true)} << true
                                 << QStringList {u"Lok.EPS"_s, u"Lok.jpg"_s};
    // Refusing still ends with the closing warning, which names the full source path, and the call
    // returns false.
    QTest::newRow("one graphic refused: the closing message all the same")
        << 1 << QStringList {u"Lok.jpg"_s}
        << Script {asked(u"Die Grafik [Lok] hinzufügen?"_s, false),
                   warned(u"Die Grafik [%P/Lok.jpg] konnte nicht hinzugefügt "
                          "werden.\r\nDer Vorgang wurde erfolgreich beendet."_s)}
        << false << QStringList();
    // One message, naming the file that is missing: not a second one that names the picture as if it were.
    QTest::newRow("missing EPS")
        << 2 << QStringList {u"ohne.jpg"_s}
        << Script {warned(u"Die EPS-Grafik [ohne.EPS] ist nicht vorhanden.\r\nDie Grafik wird nicht hinzugefügt."_s)}
        << false << QStringList();
    // In the banner category the copies take the fixed name AdvertisingGraphic, each keeping its
    // source's extension.
    QTest::newRow("banner takes the fixed name")
        << 3 << QStringList {u"Lok.jpg"_s} << Script {asked(u"Die Grafik [Lok] hinzufügen?"_s, true)} << true
        << QStringList {u"AdvertisingGraphic.EPS"_s, u"AdvertisingGraphic.jpg"_s};
    // Two pictures for a banner are refused before anything is asked.
    QTest::newRow("only one banner") << 3 << QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}
                                     << Script {warned(u"Es kann nur eine Grafiken hinzugefügt werden."_s)} << false
                                     << QStringList();
    // Yes for all copies each picture that has its EPS; one missing EPS is enough for false.
    QTest::newRow("all three, the last without EPS")
        << 1 << QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s, u"ohne.jpg"_s}
        << Script {asked(u"Es sind mehrere Grafiken markiert. \r\n Alle hinzufügen?"_s, true),
                   warned(u"Die EPS-Grafik [ohne.EPS] ist nicht vorhanden.\r\nDie Grafik wird nicht hinzugefügt."_s)}
        << false << QStringList {u"Lok.EPS"_s, u"Lok.jpg"_s, u"Wagen.EPS"_s, u"Wagen.bmp"_s};
    // After no for all, each picture is asked on its own; one accepted graphic makes the result
    // true.
    QTest::newRow("several, asked one by one")
        << 2 << QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}
        << Script {asked(u"Es sind mehrere Grafiken markiert. \r\n Alle hinzufügen?"_s, false),
                   asked(u"Die Grafik [Lok] hinzufügen?"_s, false), asked(u"Die Grafik [Wagen] hinzufügen?"_s, true)}
        << true << QStringList {u"Wagen.EPS"_s, u"Wagen.bmp"_s};
    // The shown name is cut at the first dot, while the copies are a.jpg and a.EPS.
    QTest::newRow("base name up to the first extension")
        << 1 << QStringList {u"a.jpg.jpg"_s} << Script {asked(u"Die Grafik [a] hinzufügen?"_s, true)} << true
        << QStringList {u"a.EPS"_s, u"a.jpg"_s};
    // P holds zug.eps in small letters; it is still found and stored as zug.EPS, while the picture
    // keeps .JPG.
    QTest::newRow("EPS stored in small letters")
        << 1 << QStringList {u"zug.JPG"_s} << Script {asked(u"Die Grafik [zug] hinzufügen?"_s, true)} << true
        << QStringList {u"zug.EPS"_s, u"zug.JPG"_s};
}

void TestEditGraphic::addGraphic()
{
    QFETCH(int, mainCategory);
    QFETCH(QStringList, chosen);
    QFETCH(Script, script);
    QFETCH(bool, result);
    QFETCH(QStringList, files);
    Library library;
    KzEditGrafphic store;
    store.SetMainCategory(mainCategory);
    // SetCategory below gets the name with blanks around it, and the files land in Ziel, so the
    // name is trimmed.
    QVERIFY(store.AddCategory(u"Ziel"_s));
    store.SetCategory(u" Ziel "_s);
    for (const Told& told : script) {
        // Scripts write %P/ for the picture folder because its path depends on the sandbox.
        const QString text = QString(told.text).replace(u"%P/"_s, library.picture(QString()));
        if (told.question) {
            library.dialogue.expectQuestion(text, told.answer);
        } else {
            library.dialogue.expectMessage(Dialogue::Kind::Warning, text);
        }
    }
    QStringList paths;
    for (const QString& name : chosen) {
        paths << library.picture(name);
    }
    QCOMPARE(store.AddGraphic(paths), result);
    QVERIFY2(library.dialogue.done(), qPrintable(library.dialogue.pending()));
    // validation.bin sits in every category folder; sorting matches filesIn's order.
    files << u"validation.bin"_s;
    files.sort();
    QCOMPARE(filesIn(store.getCategoryPath()), files);
    // Lok.EPS must carry the source's content, so it was copied from P rather than made anew.
    if (files.contains(u"Lok.EPS"_s)) {
        QCOMPARE(Sandbox::readFile(store.getCategoryPath() + u"Lok.EPS"_s), QByteArray("Lok.EPS"));
    }
}

void TestEditGraphic::deleteGraphic()
{
    Library library;
    KzEditGrafphic store;
    QVERIFY(store.AddCategory(u"Loks"_s));
    store.SetCategory(u"Loks"_s);
    const QString folder = store.getCategoryPath();
    // Three graphics with their EPS, and ohne.jpg without one.
    for (const char* name : {"a.jpg", "a.EPS", "b.bmp", "b.EPS", "c.jpg", "c.EPS", "ohne.jpg"}) {
        Sandbox::writeFile(folder + QString::fromUtf8(name), name);
    }
    // A preview that cannot be deleted: both files stay, nothing is shown.
    QDir().mkpath(folder + u"fest.jpg/inhalt"_s);
    // fest.jpg is a folder with content, so it cannot be removed as a file.
    Sandbox::writeFile(folder + u"fest.EPS"_s, "fest");

    // Queued in order: the many-selected question answered no, then one question per selected
    // name; c.jpg is passed as not selected, so it is not asked about.
    library.dialogue.expectQuestion(u"Es sind mehrere Grafiken markiert. \r\n Alle löschen?"_s, false)
        .expectQuestion(u"Die Grafik [a.jpg] löschen?"_s, true)
        .expectQuestion(u"Die Grafik [b.bmp] löschen?"_s, false)
        .expectQuestion(u"Die Grafik [fest.jpg] löschen?"_s, true);
    // True although fest.jpg and fest.EPS stay and no warning is shown for them.
    QVERIFY(store.DeleteGraphic({{u"a.jpg"_s, true}, {u"b.bmp"_s, true}, {u"c.jpg"_s, false}, {u"fest.jpg"_s, true}}));
    QVERIFY(library.dialogue.done());
    // a.jpg and a.EPS are gone; b was answered no and c was not selected.
    QCOMPARE(filesIn(folder),
             (QStringList {u"b.EPS"_s, u"b.bmp"_s, u"c.EPS"_s, u"c.jpg"_s, u"fest.EPS"_s, u"ohne.jpg"_s,
                           u"validation.bin"_s}));

    // Yes for all: c.jpg goes with c.EPS, and ohne.jpg is removed too, but its missing EPS is
    // warned about and the call returns false.
    library.dialogue.expectQuestion(u"Es sind mehrere Grafiken markiert. \r\n Alle löschen?"_s, true)
        .expectMessage(Dialogue::Kind::Warning, u"Die Grafik [ohne.EPS] konnte nicht entfernt werden"_s);
    QVERIFY(!store.DeleteGraphic({{u"ohne.jpg"_s, true}, {u"c.jpg"_s, true}}));
    QVERIFY(library.dialogue.done());
    QCOMPARE(filesIn(folder), (QStringList {u"b.EPS"_s, u"b.bmp"_s, u"fest.EPS"_s, u"validation.bin"_s}));
}

void TestEditGraphic::noGraphicWithoutCategory()
{
    Library library;
    KzEditGrafphic store;
    const QString main = library.main(u"TractionUnits"_s);
    // Files directly in the main folder, where an empty category would resolve, must survive.
    Sandbox::writeFile(main + u"lose.jpg"_s, "jpg");
    Sandbox::writeFile(main + u"lose.EPS"_s, "eps");
    // An empty name and a name of blanks both count as no category.
    for (const QString& name : {QString(), u"  "_s}) {
        store.SetCategory(name);
        QVERIFY(!store.AddGraphic({library.picture(u"Lok.jpg"_s), library.picture(u"Wagen.bmp"_s)}));
        QVERIFY(!store.DeleteGraphic({{u"lose.jpg"_s, true}, {u"lose.jpg"_s, true}}));
    }
    QCOMPARE(library.dialogue.shown().size(), 0);
    QCOMPARE(filesIn(main), (QStringList {u"lose.EPS"_s, u"lose.jpg"_s}));
    // Decoded before searching because the entries contain an ä.
    const QString log = AnsiText::decode(library.sandbox.errorLogBytes());
    // Four entries: two names, each refused by AddGraphic and by DeleteGraphic, each entry naming
    // the main folder.
    QCOMPARE(log.count(u"_Message:@Keine Kategorie ausgewählt ["_s + main + u"]\r\n"_s), 4);
    QVERIFY(log.contains(u"Method:@KzEditGrafphic::AddGraphic\r\n"_s));
    QVERIFY(log.contains(u"Method:@KzEditGrafphic::DeleteGraphic\r\n"_s));
}

// Another run took the library over: what this run would change now, the new holder would pack or lose.
void TestEditGraphic::nothingChangesOnceTheLockIsTakenOver()
{
    Library library;
    KzEditGrafphic store;
    store.SetMainCategory(2);
    QVERIFY(store.AddCategory(u"IC"_s));
    store.SetCategory(u"IC"_s);
    // An empty text leaves the wording unchecked; answering yes adds Wagen.bmp before the lock
    // changes hands.
    library.dialogue.expectQuestion(QString(), true);
    QVERIFY(store.AddGraphic({library.picture(u"Wagen.bmp"_s)}));
    const QString lock = library.sandbox.backup() + u"ZLA-Manager.lock"_s;
    // Inserting 0 after token= changes the lock's token, so it no longer matches the one this run
    // holds.
    Sandbox::writeFile(lock, Sandbox::readFile(lock).replace("token=", "token=0"));
    const QStringList before = filesIn(library.main(u"Waggons/IC"_s));

    // Each change is refused: a new category, adding a graphic, deleting a graphic and deleting
    // IC.
    QVERIFY(!store.AddCategory(u"ICE"_s));
    QVERIFY(!store.AddGraphic({library.picture(u"Lok.jpg"_s)}));
    QVERIFY(!store.DeleteGraphic({{u"Wagen.bmp"_s, true}}));
    QVERIFY(!store.DeleteCategory(u"IC"_s));

    QVERIFY(library.dialogue.done());
    QCOMPARE(filesIn(library.main(u"Waggons/IC"_s)), before);
    QVERIFY(!QFileInfo::exists(library.main(u"Waggons/ICE"_s)));
    // The log bytes are printed if the check fails.
    QVERIFY2(library.sandbox.errorLogBytes().contains("Die Bibliothek wurde \xFC"
                                                      "bernommen von "),
             library.sandbox.errorLogBytes().constData());
}

// No widgets are built, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestEditGraphic)
#include "tst_ClassEditGraphic.moc"
