/*
 * Tests TFormEditGraphic, the window for editing a graphic library, as a user would drive it in a
 * sandbox, with a ScriptedDialogue answering every question, message, input box and file chooser.
 * It covers what the window shows on opening, long texts, adding and deleting categories and
 * graphics, the banner page, library states, publication and its failures, saving and closing
 * through the main window, tab order, keys and mnemonics, and preview tiles. Fixture writes
 * settings, two traction-unit categories and a picture folder, sets the certificate state before
 * the window is built, and shows the window. Large JPEG and BMP files come from hand-written
 * encoders that need no pixel memory. Widgets are found by object name.
 */
#include "app/MainManager.h"
#include "archive/ClassMainManager.h"
#include "core/ClassSysEdit.h"
#include "graphics/EditGraphic.h"
#include "graphics/FrameEditGraphic.h"
#include "graphics/PictureContainer.h"
#include "platform/AnsiText.h"
#include "platform/FileSystemTesting.h"
#include "platform/IniFile.h"
#include "support/Controls.h"
#include "support/Keyboard.h"
#include "support/Layout.h"
#include "support/Sandbox.h"
#include "support/ScriptedDialogue.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImageWriter>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Version folder of the opened library, also the text of the version field.
const QString V1 = u"00000000000000000001"_s;
// The five buttons whose enabled state follows the library state; states and the publishing tests
// compare them together in this order, and mnemonics reads their captions.
const QStringList FrameButtons {u"buttonAddCategory"_s, u"buttonDeleteCategory"_s, u"buttonAddGraphic"_s,
                                u"buttonRemoveGraphic"_s, u"buttonPublishLibrary"_s};

// A library opened for the run with one traction-unit category, a picture folder to choose from, and the
// window on it, shown.
struct Fixture
{
    Sandbox sandbox;
    ScriptedDialogue dialogue;
    // Declared last, so it is destroyed first: the window goes before the dialogue and sandbox it
    // uses.
    std::unique_ptr<TFormEditGraphic> form;

    // state is the library state put on the certificate: 0 in progress, 1 published, 2 newly
    // created, as states_data shows.
    explicit Fixture(int state = 0)
    {
        sandbox.writeSettings();
        KzSysEdit* sysEdit = KzSysEdit::getInstance();
        // Two traction-unit categories with validation files, listed as BR 101 and BR 218.
        Sandbox::writeFile(sysEdit->getWorkingPathOfTractionUnits() + u"BR 101/validation.bin"_s, "x");
        Sandbox::writeFile(sysEdit->getWorkingPathOfTractionUnits() + u"BR 218/validation.bin"_s, "x");
        // Real pictures, so previews can decode; the EPS files only carry a header line.
        for (const char* name : {"Lok.jpg", "Lok.EPS", "Wagen.bmp", "Wagen.EPS", "ohne.jpg"}) {
            writePicture(sandbox.path(u"P/"_s) + QString::fromUtf8(name));
        }
        // Set before the window exists, so the window sees it while being built.
        sysEdit->getLibraryCertificate()->state = LibraryState(state);
        form = std::make_unique<TFormEditGraphic>();
        form->show();
        // Waits until the window is on screen, so focus, visibility and grabs work in the tests.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // An EPS name gets a one-line PostScript header; any other name gets a 64 x 48 dark red image
    // in the format its extension selects.
    static void writePicture(const QString& path)
    {
        if (path.endsWith(u".EPS"_s)) {
            Sandbox::writeFile(path, "%!PS-Adobe-3.0 EPSF-3.0\n");
            return;
        }
        // QImage::save does not create folders, so the parent is made first.
        QDir().mkpath(QFileInfo(path).path());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(path));
    }

    template<typename T> T* find(const QString& name) const { return Controls::find<T>(form.get(), name); }

    QComboBox* categories() const { return find<QComboBox>(u"comboBoxCategories"_s); }
    QListWidget* pictures() const { return find<QListWidget>(u"imageListBox"_s); }
    // The panel around the picture list, disabled while no category is chosen.
    bool pictureAreaEnabled() const { return find<QWidget>(u"AdvPanelEditCategoryContent"_s)->isEnabled(); }
    void click(const QString& button) const { Controls::click(form.get(), button); }
    // File names from each item's UserRole rather than the shown text.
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
    // Main-category page: 0 traction units, 1 waggons, 2 banners.
    void page(int index) const { find<QTabWidget>(u"AdvOfficePagerMainCategorys"_s)->setCurrentIndex(index); }
    // Folder of one category below V1, ending in a slash.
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

// A grey JPEG of any size, written directly: one block with the colour, then every other block "same again",
// two bits each. A 20000 x 20000 picture costs a megabyte or two and no pixel memory. Without data, only the
// headers, which is all a reader needs for the picture's size, and then it may claim to be progressive.
void writeGreyJpeg(const QString& path, int width, int height, int grey, bool withData = true, bool progressive = false)
{
    // JPEG start-of-image marker.
    QByteArray bytes("\xFF\xD8", 2);
    // Appends marker and body; the two-byte big-endian length counts itself but not the marker, so
    // a 65-byte body gets length 67.
    const auto segment = [&bytes](uchar marker, const QByteArray& body) {
        const int length = int(body.size()) + 2;
        bytes += char(0xFF);
        bytes += char(marker);
        bytes += char(length >> 8);
        bytes += char(length & 0xFF);
        bytes += body;
    };
    segment(0xDB, QByteArray(1, 0) + QByteArray(64, 1)); // all quantisation steps 1
    // Precision 8, then height and width as two-byte big-endian values, so both must stay below
    // 65536; 65000 is the largest used.
    QByteArray frame("\x08", 1);
    for (const int value : {height, width}) {
        frame += char(value >> 8);
        frame += char(value & 0xFF);
    }
    frame += QByteArray("\x01\x01\x11\x00", 4);
    // 0xC2 marks the frame progressive, 0xC0 baseline; the progressive form is only written
    // without data.
    segment(progressive ? 0xC2 : 0xC0, frame);
    // DC: category 0 is "0", category 10 is "10". AC: only end-of-block, "0".
    segment(0xC4, QByteArray("\x00\x01\x01", 3) + QByteArray(14, 0) + QByteArray("\x00\x0A", 2));
    segment(0xC4, QByteArray("\x10\x01", 2) + QByteArray(15, 0) + QByteArray(1, 0));
    // Scan header; the entropy-coded data follows it when withData is set.
    segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    if (withData) {
        QByteArray data;
        quint32 buffer = 0;
        int filled = 0;
        // Packs bits most significant first and moves out each complete byte; at most 10 bits
        // arrive onto at most 7 left over, so 32 bits are enough.
        const auto put = [&](quint32 bits, int count) {
            buffer = (buffer << count) | bits;
            filled += count;
            while (filled >= 8) {
                const char byte = char((buffer >> (filled - 8)) & 0xFF);
                data += byte;
                if (uchar(byte) == 0xFF) {
                    data += char(0); // byte stuffing
                }
                filled -= 8;
            }
        };
        // Grey 40: (40 - 128) * 8 = -704.
        const int dc = (grey - 128) * 8; // category 10 for every grey below 64 or above 191
        put(0b10, 2);
        // A negative value is sent as value + 1023 in its bits: -704 becomes 319; grey 200 gives
        // 576 unchanged.
        put(quint32(dc < 0 ? dc + 1023 : dc), 10);
        put(0, 1);
        // The first block carries the colour and every other block repeats it in 2 bits: at 20000
        // x 20000 that is 2500 * 2500 - 1 = 6249999 blocks, about 12.5 million bits or 1.6 MB.
        const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8) - 1;
        for (qint64 i = 0; i < blocks; ++i) {
            put(0, 2);
        }
        // Pads the last byte with one bits: with 3 bits filled, five 1 bits are added.
        if (filled > 0) {
            put((1u << (8 - filled)) - 1, 8 - filled);
        }
        bytes += data;
    }
    // End-of-image marker.
    bytes += QByteArray("\xFF\xD9", 2);
    Sandbox::writeFile(path, bytes);
}

// An uncompressed BMP of 8, 24 or 32 bits, its upper half in one colour and its lower in another, written row
// by row so a large one needs no picture in memory. An 8-bit one has the two colours as its palette.
void writeBmp(const QString& path, int width, int height, int bits, bool topDown, QRgb upper, QRgb lower)
{
    // Rows are padded to a multiple of 4 bytes: 300 pixels at 24 bits take 900 bytes, 401 pixels
    // at 8 bits take 404.
    const int stride = (width * bits + 31) / 32 * 4;
    // An 8-bit image carries 256 palette entries of 4 bytes each.
    const int paletteBytes = bits == 8 ? 256 * 4 : 0;
    // 14-byte file header plus 40-byte info header plus palette: 54, or 1078 for 8 bits.
    const quint32 offset = 14 + 40 + paletteBytes;
    QByteArray header;
    const auto put = [&header](quint32 value, int size) {
        for (int i = 0; i < size; ++i) {
            header += char((value >> (8 * i)) & 0xFF);
        }
    };
    header += "BM";
    // File size, then a zero reserved field and the offset of the pixel rows.
    put(offset + quint32(stride) * quint32(height), 4);
    put(0, 4);
    put(offset, 4);
    // Info header size, then width and height.
    put(40, 4);
    put(quint32(width), 4);
    // A negative height stores rows top-down; the cast keeps -height's two's-complement pattern,
    // which is what the field holds.
    put(quint32(topDown ? -height : height), 4);
    put(1, 2);
    put(quint32(bits), 2);
    // No compression, and zero for image size, resolutions and colour counts.
    for (int i = 0; i < 6; ++i) {
        put(0, 4);
    }
    if (bits == 8) {
        // Entry 0 is upper, 1 is lower, the rest black; each entry is stored blue, green, red,
        // zero.
        for (int i = 0; i < 256; ++i) {
            const QRgb colour = i == 0 ? upper : i == 1 ? lower : qRgb(0, 0, 0);
            put(quint32(qBlue(colour) | qGreen(colour) << 8 | qRed(colour) << 16), 4);
        }
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(header);
    // Builds one padded row: a palette index for 8 bits, otherwise blue, green, red at each
    // pixel's byte offset, with a 32-bit pixel's fourth byte left zero.
    const auto row = [&](QRgb colour, uchar index) {
        QByteArray line(stride, 0);
        for (int x = 0; x < width; ++x) {
            if (bits == 8) {
                line[x] = char(index);
            } else {
                line[x * bits / 8] = char(qBlue(colour));
                line[x * bits / 8 + 1] = char(qGreen(colour));
                line[x * bits / 8 + 2] = char(qRed(colour));
            }
        }
        return line;
    };
    // Only two rows are built and every row written is one of them, so even 8000 x 8000 needs no
    // image in memory.
    const QByteArray upperRow = row(upper, 0);
    const QByteArray lowerRow = row(lower, 1);
    for (int y = 0; y < height; ++y) {
        // A bottom-up file stores the lowest image row first, so file row y is image row height -
        // 1 - y; at height 400 the upper half is image rows 0 to 199.
        const bool inUpperHalf = (topDown ? y : height - 1 - y) < height / 2;
        // Each write must take a whole row; QCOMPARE leaves the helper on the first short write.
        QCOMPARE(file.write(inUpperHalf ? upperRow : lowerRow), qint64(stride));
    }
}

// Each channel within 11 of the expected, which absorbs JPEG rounding and scaling.
bool near(QColor actual, QColor expected)
{
    return std::abs(actual.red() - expected.red()) < 12 && std::abs(actual.green() - expected.green()) < 12
        && std::abs(actual.blue() - expected.blue()) < 12;
}

} // namespace

class TestEditGraphicWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensWithNothingSelected();
    void longHistoryLineIsShortenedAndShownWhole();
    void longCategoryNameIsShortenedAndShownWhole();
    void addCategoryTrimsAndSelects();
    void addAndDeleteGraphics();
    void deleteCategory();
    void noGraphicWithoutCategory();
    void bannerPage();
    void states_data();
    void states();
    void publishingLocksForGood();
    void failedPublicationIsShownAndKeepsEditing();
    void publicationWithALastStepFailedLocksAndSaysSo();
    void saveClosesAfterARealSave();
    void refusedCategoryNameIsAnswered();
    void categoryNameRefusalSaysWhy_data();
    void categoryNameRefusalSaysWhy();
    void tabOrder_data();
    void tabOrder();
    void keys_data();
    void keys();
    void mnemonics();
    void tiles();
    void selectedTilesAreFramed();
};

void TestEditGraphicWindow::opensWithNothingSelected()
{
    Fixture f;
    QCOMPARE(f.form->windowTitle(), u"Grafik-Bibliothek bearbeiten"_s);
    // Opens at 1024 x 768 with the fixture's categories and none chosen.
    QCOMPARE(f.form->size(), QSize(1024, 768));
    QCOMPARE(f.items(), (QStringList {u"BR 101"_s, u"BR 218"_s}));
    QCOMPARE(f.categories()->currentIndex(), -1);
    QVERIFY(!f.pictureAreaEnabled());
    QCOMPARE(f.find<QLineEdit>(u"labelEditVersion"_s)->text(), V1);
    // The newest save shown first.
    QCOMPARE(f.find<QComboBox>(u"comboBoxHistory"_s)->currentText(), u"1=05.03.2015 09:12:44"_s);
    QCOMPARE(f.find<QComboBox>(u"comboBoxHistory"_s)->count(), 2);
    // No visible text anywhere in the window is cut off.
    QCOMPARE(Layout::cutTexts(f.form.get()), QStringList());

    // Cancelling the input box or the file chooser changes nothing.
    f.dialogue.expectInput(std::nullopt);
    f.click(u"buttonAddCategory"_s);
    // Choosing a category is what enables the picture area.
    f.categories()->setCurrentIndex(0);
    QVERIFY(f.pictureAreaEnabled());
    f.dialogue.expectFiles({});
    f.click(u"buttonAddGraphic"_s);
    QVERIFY(f.dialogue.done());
    // The chooser's caption, and its start folder, the picture folder P.
    QCOMPARE(f.dialogue.fileRequests.first().caption, u"Grafik wählen"_s);
    QCOMPARE(f.dialogue.fileRequests.first().folder, f.sandbox.path(u"P/"_s));
    // BR 101 still holds only its validation file.
    QCOMPARE(QDir(f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s)).entryList(QDir::Files),
             QStringList {u"validation.bin"_s});
}

void TestEditGraphicWindow::longHistoryLineIsShortenedAndShownWhole()
{
    Fixture f;
    const QString line = u"05.03.2015 09:12:44 Grundlage: Version 00000000000000000003 vom 01.02.2015"_s;
    // A long history line goes into Certificate.INI, then a new window is built so it reads the
    // line; assigning form destroys the fixture's first window.
    IniFile(KzSysEdit::getInstance()->getBasicPath() + u"Certificate.INI"_s).writeString(u"HISTORY"_s, u"1"_s, line);
    f.form = std::make_unique<TFormEditGraphic>();
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));

    auto* history = f.find<QComboBox>(u"comboBoxHistory"_s);
    QCOMPARE(history->currentText(), u"1="_s + line);
    QCOMPARE(history->toolTip(), u"1="_s + line);
    QCOMPARE(Layout::cutTexts(f.form.get()), QStringList());
    history->showPopup();
    // The opened list is wider than the whole line, so the line can be read there in full.
    QVERIFY(history->view()->width() > history->fontMetrics().horizontalAdvance(history->currentText()));
    history->hidePopup();
}

void TestEditGraphicWindow::longCategoryNameIsShortenedAndShownWhole()
{
    Fixture f;
    const QString name = u"Doppelstockwagen der Regionalbahn Frankfurt–Hanau–Aschaffenburg (Sonderausstattung)"_s;
    f.dialogue.expectInput(name);
    f.click(u"buttonAddCategory"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));

    QCOMPARE(f.categories()->currentText(), name);
    // The selector's tooltip carries the whole name.
    QCOMPARE(f.categories()->toolTip(), name);
    QCOMPARE(Layout::cutTexts(f.form.get()), QStringList());
}

void TestEditGraphicWindow::addCategoryTrimsAndSelects()
{
    Fixture f;
    // Blanks around the name are dropped for both the folder and the selector entry.
    f.dialogue.expectInput(u"  Loks  "_s);
    f.click(u"buttonAddCategory"_s);
    QVERIFY(QFileInfo::exists(f.categoryFolder(u"TractionUnits"_s, u"Loks"_s) + u"validation.bin"_s));
    QCOMPARE(f.categories()->currentText(), u"Loks"_s);
    QVERIFY(f.pictureAreaEnabled());
    // The new category is chosen and empty, so the picture area is enabled.
    QCOMPARE(f.pictures()->count(), 0);
    // The input box offers the name last accepted.
    f.dialogue.expectInput(std::nullopt);
    f.click(u"buttonAddCategory"_s);
    // Each click asks once: two clicks, two prompts.
    QCOMPARE(f.dialogue.inputPrompts.size(), 2);
}

void TestEditGraphicWindow::addAndDeleteGraphics()
{
    // State 2, newly created, leaves editing open.
    Fixture f(2);
    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 101"_s));
    const QString p = f.sandbox.path(u"P/"_s);
    // Chosen in the order Wagen, Lok; the list shows them sorted by name.
    f.dialogue.expectFiles({p + u"Wagen.bmp"_s, p + u"Lok.jpg"_s})
        .expectQuestion(u"Es sind mehrere Grafiken markiert. \r\n Alle hinzufügen?"_s, true);
    f.click(u"buttonAddGraphic"_s);
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));
    // Previews load in the background; QTRY polls until all are in.
    QTRY_VERIFY(f.form->frame()->previewsLoaded());
    // The centre of Lok.jpg's 150 x 112 preview has the fixture picture's colour.
    QCOMPARE(f.pictures()->item(0)->icon().pixmap(150, 112).toImage().pixelColor(75, 56), QColor(Qt::darkRed));

    // ohne.jpg has no EPS, so the warning comes and the list stays as it was.
    f.dialogue.expectFiles({p + u"ohne.jpg"_s})
        .expectMessage(Dialogue::Kind::Warning,
                       u"Die EPS-Grafik [ohne.EPS] ist nicht vorhanden.\r\nDie Grafik wird nicht hinzugefügt."_s);
    f.click(u"buttonAddGraphic"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));

#ifndef Q_OS_WIN
    // A name no archive could hold: refused here with the reason, rather than failing every later save.
    Fixture::writePicture(p + u"con.jpg"_s);
    Fixture::writePicture(p + u"con.EPS"_s);
    // Only outside Windows can con.jpg exist in P to be chosen; the second warning's text is left
    // unchecked.
    f.dialogue.expectFiles({p + u"con.jpg"_s})
        .expectMessage(Dialogue::Kind::Warning,
                       u"Die Grafik [con.jpg] kann unter diesem Namen nicht hinzugefügt werden: Unter Windows nicht "
                       "zulässiger Name: Gerätename"_s)
        .expectMessage(Dialogue::Kind::Warning, QString());
    f.click(u"buttonAddGraphic"_s);
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));
#endif

    // Nothing selected: the user learns what to do first.
    f.dialogue.expectMessage(Dialogue::Kind::Information,
                             u"Bitte wählen Sie zuerst die Grafik aus, die entfernt werden soll."_s);
    f.click(u"buttonRemoveGraphic"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    // Wagen.bmp selected: a no keeps it, a yes removes it together with its EPS.
    f.pictures()->item(1)->setSelected(true);
    f.dialogue.expectQuestion(u"Die Grafik [Wagen.bmp] löschen?"_s, false);
    f.click(u"buttonRemoveGraphic"_s);
    QCOMPARE(f.listed(), (QStringList {u"Lok.jpg"_s, u"Wagen.bmp"_s}));
    // Selected again before the second try.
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
    // An EPS in BR 218 blocks its deletion, and it stays chosen.
    Sandbox::writeFile(f.categoryFolder(u"TractionUnits"_s, u"BR 218"_s) + u"lok.eps"_s, "eps");
    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 218"_s));
    f.dialogue.expectMessage(Dialogue::Kind::Warning,
                             u"Eine Kategorie kann nur gelöscht werden wenn ihr keine Grafiken zugeordnet sind"_s);
    f.click(u"buttonDeleteCategory"_s);
    QCOMPARE(f.categories()->currentText(), u"BR 218"_s);

    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 101"_s));
    // BR 101 holds only validation.bin: it goes without a question, and afterwards nothing is
    // chosen.
    f.click(u"buttonDeleteCategory"_s);
    QCOMPARE(f.items(), QStringList {u"BR 218"_s});
    QCOMPARE(f.categories()->currentIndex(), -1);
    QVERIFY(!QFileInfo::exists(f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s)));
    // With nothing selected, deleting touches nothing, and says why.
    f.dialogue.expectMessage(Dialogue::Kind::Warning,
                             u"Die Kategorie [] konnte nicht entfernt werden.\r\nEs ist keine Kategorie ausgewählt"_s);
    f.click(u"buttonDeleteCategory"_s);
    QVERIFY(QFileInfo::exists(f.categoryFolder(u"TractionUnits"_s, u"BR 218"_s)));
    QVERIFY(f.dialogue.done());
}

void TestEditGraphicWindow::noGraphicWithoutCategory()
{
    Fixture f(2);
    const QString main = f.sandbox.working() + V1 + u"/TractionUnits/"_s;
    // Each new category becomes the chosen one, so Wagen ends chosen.
    for (const QString& name : {u"Loks"_s, u"Wagen"_s}) {
        f.dialogue.expectInput(name);
        f.click(u"buttonAddCategory"_s);
    }
    QCOMPARE(f.categories()->currentText(), u"Wagen"_s);
    QVERIFY(f.pictureAreaEnabled());
    // Deleting Wagen leaves no category chosen and the picture area disabled.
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
    // Nothing reached the main folder.
    QCOMPARE(QDir(main).entryList(QDir::Files), QStringList());
    QVERIFY(AnsiText::decode(f.sandbox.errorLogBytes()).contains(u"_Message:@Keine Kategorie ausgewählt ["_s));
}

void TestEditGraphicWindow::refusedCategoryNameIsAnswered()
{
    Fixture f;
    const QString main = f.sandbox.working() + V1 + u"/TractionUnits/"_s;
    // a/b is refused with the folder path and the reason; the second click's box is cancelled.
    f.dialogue.expectInput(u"a/b"_s)
        .expectMessage(Dialogue::Kind::Warning,
                       u"Die Kategorie [a/b] konnte nicht angelegt werden.\r\nVerzeichnis konnte nicht angelegt werden "
                       "[%1a/b] Unter Windows nicht zulässiges Zeichen im Namen"_s.arg(main))
        .expectInput(std::nullopt);
    f.click(u"buttonAddCategory"_s);
    f.click(u"buttonAddCategory"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    // A prompt line, and after the refusal an empty field again.
    QCOMPARE(f.dialogue.inputPrompts, QStringList(2, u"Name der neuen Kategorie:"_s));
    QCOMPARE(f.dialogue.inputValues, QStringList(2, QString()));
    QCOMPARE(f.items(), (QStringList {u"BR 101"_s, u"BR 218"_s}));
}

void TestEditGraphicWindow::categoryNameRefusalSaysWhy_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    // A name of blanks counts as empty.
    QTest::newRow("empty") << u"  "_s << u"Der Name der Kategorie ist leer"_s;
    // Pasted into the input box, a line break shows as a blank.
    QTest::newRow("line break") << u"BR\n103"_s << u"Zeilenumbruch im Namen"_s;
    QTest::newRow("tab") << u"BR\t103"_s << u"Tabulator im Namen"_s;
    // br 101 differs from BR 101 only in case, so it is refused.
    QTest::newRow("an existing name in other case")
        << u"br 101"_s
        << u"Es gibt schon die Kategorie „BR 101“; Namen, die sich nur in Groß- und Kleinschreibung unterscheiden, "
           "sind unter Windows derselbe Ordner"_s;
}

void TestEditGraphicWindow::categoryNameRefusalSaysWhy()
{
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    Fixture f;
    // An empty message text leaves the wording to the check below.
    f.dialogue.expectInput(typed).expectMessage(Dialogue::Kind::Warning, QString());
    f.click(u"buttonAddCategory"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    const QString shown = f.dialogue.shown().first().text;
    // The message starts by naming the category and ends with the reason.
    QVERIFY2(shown.startsWith(u"Die Kategorie ["_s) && shown.endsWith(reason), qPrintable(shown));
    QCOMPARE(f.items(), (QStringList {u"BR 101"_s, u"BR 218"_s}));
}

void TestEditGraphicWindow::bannerPage()
{
    Fixture f;
    // Page 2 is the banner page, with categories Default and Frankfurt.
    f.page(2);
    QCOMPARE(f.items(), (QStringList {u"Default"_s, u"Frankfurt"_s}));
    QVERIFY(QFileInfo::exists(f.categoryFolder(u"AdvertisingGraphic"_s, u"Default"_s) + u"validation.bin"_s));
    // No category buttons on the banner page, but the picture frame is shown.
    QVERIFY(!f.find<QPushButton>(u"buttonAddCategory"_s)->isVisible());
    QVERIFY(!f.find<QPushButton>(u"buttonDeleteCategory"_s)->isVisible());
    QVERIFY(f.form->frame()->isVisible());

    f.categories()->setCurrentIndex(1);
    // A banner graphic is stored under the fixed name AdvertisingGraphic with the picture's
    // extension.
    f.dialogue.expectFiles({f.sandbox.path(u"P/Lok.jpg"_s)}).expectQuestion(u"Die Grafik [Lok] hinzufügen?"_s, true);
    f.click(u"buttonAddGraphic"_s);
    QCOMPARE(f.listed(), QStringList {u"AdvertisingGraphic.jpg"_s});

    // Back on the waggons page nothing is chosen and the list is empty.
    f.page(1);
    QVERIFY(f.find<QPushButton>(u"buttonAddCategory"_s)->isVisible());
    QCOMPARE(f.categories()->currentIndex(), -1);
    QCOMPARE(f.pictures()->count(), 0);
    QVERIFY(!f.pictureAreaEnabled());
    // Opening the page again creates nothing new.
    QDir(f.categoryFolder(u"AdvertisingGraphic"_s, u"Default"_s)).removeRecursively();
    // With Default's folder removed, the page lists only what is on disk.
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

    // Each state gives a text, a lock picture and whether the five buttons work; -1 is shown as
    // unknown and locked, like a published library.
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
    // The confirmation, answered yes, then the published message.
    f.dialogue.expectQuestion(QString(), true)
        .expectMessage(Dialogue::Kind::Information,
                       u"Die Version 00000000000000000001 ist veröffentlicht. Beim nächsten Start wird die "
                       "folgende Version zur Bearbeitung geöffnet."_s);
    auto* history = f.find<QComboBox>(u"comboBoxHistory"_s);
    const int linesBefore = history->count();
    // Moves the sandbox clock 90 seconds, so the publication time differs from the time shown on
    // opening.
    f.sandbox.advance(90);
    f.click(u"buttonPublishLibrary"_s);
    QVERIFY(f.dialogue.done());
    // The approval folder receives the version's archive.
    QCOMPARE(QDir(f.sandbox.approval()).entryList(QDir::Files), QStringList {V1 + u".ZIP"_s});
    // The panel shows the publication's own time and history line at once.
    const QString published = f.sandbox.now().toString(u"dd.MM.yyyy hh:mm:ss"_s);
    QCOMPARE(f.find<QLineEdit>(u"labeledEditLastModified"_s)->text(), published);
    QCOMPARE(history->count(), linesBefore + 1);
    // The new line's number equals the line count before it, followed by the publication time.
    QCOMPARE(history->currentText(), u"%1=%2"_s.arg(linesBefore).arg(published));
    QCOMPARE(f.find<QLineEdit>(u"labeledEditState"_s)->text(), u"Veröffentlicht - Bearbeitung nicht möglich"_s);
    QCOMPARE(f.find<QPushButton>(u"buttonPublishLibrary"_s)->property("pictureName").toString(),
             PictureContainer::LockClosed);
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, false));
    // Switching pages keeps all five buttons disabled.
    f.page(2);
    f.page(1);
    QVERIFY(f.find<QPushButton>(u"buttonAddCategory"_s)->isVisible());
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, false));
    // The selector still shows every category.
    f.categories()->setCurrentIndex(-1);
    f.page(0);
    // Editing is locked, yet choosing a category still enables the picture area.
    f.categories()->setCurrentIndex(0);
    QVERIFY(f.pictureAreaEnabled());
}

// The approval folder has the version, but its backup archive could not be replaced: the planners take it, so the
// version is published for the user too, who learns what the next start completes.
void TestEditGraphicWindow::publicationWithALastStepFailedLocksAndSaysSo()
{
    Fixture f;
    const QString backupArchive = f.sandbox.backup() + V1 + u".ZIP"_s;
    // Every file change goes ahead except one on the backup archive, which the hook refuses.
    FileSystem::Testing::setBeforeChange([&backupArchive](const QString& path) { return path != backupArchive; });
    // The warning's text is checked in parts below.
    f.dialogue.expectQuestion(QString(), true).expectMessage(Dialogue::Kind::Warning, QString());
    f.click(u"buttonPublishLibrary"_s);
    // Cleared at once, so the refusal touches only the publication.
    FileSystem::Testing::setBeforeChange({});
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    const QString shown = f.dialogue.shown().last().text;
    QVERIFY2(shown.startsWith(u"Die Version 00000000000000000001 ist veröffentlicht, aber nicht ganz abgeschlossen."_s)
                 && shown.contains(u"das Sicherungsarchiv konnte aber nicht ersetzt werden"_s)
                 && shown.endsWith(u"Beim nächsten Start wird die folgende Version zur Bearbeitung geöffnet."_s),
             qPrintable(shown));
    // The approval archive is there although the last step failed, and the window locks as after a
    // full publication.
    QCOMPARE(QDir(f.sandbox.approval()).entryList(QDir::Files), QStringList {V1 + u".ZIP"_s});
    QCOMPARE(f.find<QLineEdit>(u"labeledEditState"_s)->text(), u"Veröffentlicht - Bearbeitung nicht möglich"_s);
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, false));
}

void TestEditGraphicWindow::failedPublicationIsShownAndKeepsEditing()
{
    Fixture f;
    // An empty approval path in the program's INI makes publishing fail.
    IniFile(f.sandbox.programFolder() + u"KOBManager.INI"_s).writeString(u"PATHS"_s, u"ApprovalPath"_s, QString());
    f.dialogue.expectQuestion(QString(), true);
    f.dialogue.expectMessage(Dialogue::Kind::Warning,
                             u"Die Bibliothek konnte nicht veröffentlicht werden.\r\nFreigabeverzeichnis ist nicht "
                             "verfügbar []"_s);
    f.click(u"buttonPublishLibrary"_s);
    QVERIFY2(f.dialogue.done(), qPrintable(f.dialogue.pending()));
    // The state stays in progress and the five buttons stay enabled.
    QCOMPARE(f.find<QLineEdit>(u"labeledEditState"_s)->text(), u"In Bearbeitung"_s);
    QCOMPARE(f.enabled(FrameButtons), QList<bool>(5, true));
}

void TestEditGraphicWindow::saveClosesAfterARealSave()
{
    // No Fixture: the editor is opened the way the main window opens it.
    Sandbox sandbox;
    sandbox.writeSettings();
    ScriptedDialogue dialogue;
    KzSysEdit::getInstance()->GetNameOfLibrary();
    TFormMain main;
    QPointer<TFormEditGraphic> first;
    bool closed = false;
    // The action below runs the editor modally and returns only once it closes, so these steps are
    // queued to run inside the modal loop.
    QTimer::singleShot(0, [&] {
        first = qobject_cast<TFormEditGraphic*>(QApplication::activeModalWidget());
        QVERIFY(first);
        // One minute later than the opening time, as the expected texts below show.
        sandbox.advance(60);
        QTest::mouseClick(first->findChild<QPushButton*>(u"buttonTransfer"_s), Qt::LeftButton);
        QVERIFY(first->isVisible()); // "Übernehmen" never closes
        // The panel shows the save just made, the newest history line first.
        QCOMPARE(first->findChild<QLineEdit*>(u"labeledEditLastModified"_s)->text(), u"05.03.2015 09:13:44"_s);
        QCOMPARE(first->findChild<QComboBox*>(u"comboBoxHistory"_s)->currentText(), u"2=05.03.2015 09:13:44"_s);
        // Save stores and closes.
        QTest::mouseClick(first->findChild<QPushButton*>(u"buttonSave"_s), Qt::LeftButton);
        closed = !first->isVisible();
    });
    main.findChild<QAction*>(u"ActionOpenEditGraphic"_s)->trigger();
    QVERIFY(closed);
    // Closing does not delete the window.
    QVERIFY(first); // kept after closing
    // The backup archive is unpacked to read the saved certificate.
    QVERIFY(KzMain::getInstance()->ExtractArchive(sandbox.backup() + V1 + u".ZIP"_s, sandbox.path(u"check"_s)));
    // Two saves: the history of the new version has grown by two lines.
    QVERIFY(Sandbox::readFile(sandbox.path(u"check/"_s) + V1 + u"/Certificate.INI"_s).contains("3=05.03.2015"));

    // The next opening makes a new window; the old one is gone with everything it held.
    QPointer<TFormEditGraphic> second;
    // Second opening, closed with Cancel.
    QTimer::singleShot(0, [&] {
        second = qobject_cast<TFormEditGraphic*>(QApplication::activeModalWidget());
        second->findChild<QPushButton*>(u"buttonCancel"_s)->click();
    });
    main.findChild<QAction*>(u"ActionOpenEditGraphic"_s)->trigger();
    // Opening again deleted the first window, so its QPointer is null.
    QVERIFY(!first);
    QVERIFY(second);
    QVERIFY(dialogue.done());
}

void TestEditGraphicWindow::tabOrder_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");
    const QStringList categoryButtons {u"buttonAddCategory"_s, u"buttonDeleteCategory"_s};
    const QStringList rest {u"imageListBox"_s,    u"buttonAddGraphic"_s,     u"buttonRemoveGraphic"_s,
                            u"comboBoxHistory"_s, u"buttonPublishLibrary"_s, u"buttonShowChanges"_s,
                            u"buttonCancel"_s,    u"buttonTransfer"_s,       u"buttonSave"_s};
    const QStringList top {u"AdvOfficePagerMainCategorys"_s, u"comboBoxCategories"_s};
    // The tab chain runs from the page selector through categories and pictures to the closing
    // buttons; the banner page leaves out the category buttons.
    QTest::newRow("Triebwagen") << 0 << top + categoryButtons + rest;
    QTest::newRow("Waggons, the frame moved along") << 1 << top + categoryButtons + rest;
    QTest::newRow("Werbebanner, no category buttons") << 2 << top + rest;
}

void TestEditGraphicWindow::tabOrder()
{
    QFETCH(int, page);
    QFETCH(QStringList, order);
    Fixture f;
    if (page == 0) {
        // Only on the first page is it checked that focus shows on opening.
        QVERIFY(Keyboard::focusShownOnOpen(f.form.get()));
    }
    f.page(page);
    QCOMPARE(Keyboard::tabChain(f.form.get()), order);
}

void TestEditGraphicWindow::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("open");
    // Esc cancels and closes; Enter in the selector neither closes nor saves.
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
    // No message and no archive in the backup folder: nothing was saved.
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
    // Captions with & before each mnemonic letter.
    QCOMPARE(captions,
             (QStringList {u"Kategorie &hinzufügen"_s, u"Kategorie &entfernen"_s, u"&Grafik hinzufügen"_s,
                           u"Grafik ent&fernen"_s, u"Bibliothek &veröffentlichen"_s}));
    QCOMPARE(f.find<QPushButton>(u"buttonSave"_s)->text(), u"&Speichern"_s);
    QCOMPARE(f.find<QPushButton>(u"buttonTransfer"_s)->text(), u"&Übernehmen"_s);
}

void TestEditGraphicWindow::tiles()
{
    Fixture f;
    const QString folder = f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s);
    const QRgb red = qRgb(200, 30, 30);
    const QRgb blue = qRgb(30, 30, 200);
    // Pictures go straight into BR 101's folder: a small one, a text file named .jpg, a huge grey
    // JPEG with data, two JPEGs whose headers claim huge sizes, a progressive JPEG, and BMPs in
    // three layouts plus a truncated one.
    Fixture::writePicture(folder + u"klein.jpg"_s);
    Sandbox::writeFile(folder + u"kaputt.jpg"_s, "keine Grafik");
    writeGreyJpeg(folder + u"riesig.jpg"_s, 20000, 20000, 40);
    // Header only: 65000 x 65000 claimed, to be shown as too large.
    writeGreyJpeg(folder + u"zu groß.jpg"_s, 65000, 65000, 40, false);
    // Small enough at 1/8, but libjpeg would hold all its coefficients: 1.8 GB.
    writeGreyJpeg(folder + u"schrittweise riesig.jpg"_s, 30000, 30000, 40, false, true);
    // 300 x 200, red above, blue in rows 100 to 199.
    QImage halves(300, 200, QImage::Format_RGB32);
    halves.fill(red);
    for (int y = 100; y < 200; ++y) {
        std::fill_n(reinterpret_cast<QRgb*>(halves.scanLine(y)), 300, blue);
    }
    QImageWriter progressive(folder + u"schrittweise.jpg"_s, "jpeg");
    progressive.setProgressiveScanWrite(true);
    QVERIFY(progressive.write(halves));
    // Bottom-up and 24-bit at 8000 x 8000, so 24000 bytes a row and about 192 MB on disk.
    writeBmp(folder + u"riesig.bmp"_s, 8000, 8000, 24, false, red, blue);
    // 8-bit with the two colours as palette entries 0 and 1.
    writeBmp(folder + u"palette.bmp"_s, 400, 300, 8, false, red, blue);
    // Top-down and 32-bit, taller than wide.
    writeBmp(folder + u"oben.bmp"_s, 300, 400, 32, true, red, blue);
    // Pixel rows promised by the header but missing.
    QFile truncated(folder + u"kaputt.bmp"_s);
    writeBmp(truncated.fileName(), 1000, 1000, 24, false, red, blue);
    // 5000 bytes keep the 54-byte header, one 3000-byte row and part of the next; the other 998
    // rows are missing.
    QVERIFY(truncated.resize(5000));

    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 101"_s));
    // Ten pictures; validation.bin is not listed.
    QCOMPARE(f.pictures()->count(), 10);
    // Nothing decoded is delivered before the window's thread turns again: every tile says it is loading.
    const QImage loading = f.pictures()->item(0)->icon().pixmap(TFrameEditGraphic::PreviewSize).toImage();
    for (int row = 0; row < f.pictures()->count(); ++row) {
        const QListWidgetItem* item = f.pictures()->item(row);
        const QString name = item->data(Qt::UserRole).toString();
        QCOMPARE(item->toolTip(), name);
        QCOMPARE(item->data(Qt::AccessibleTextRole).toString(), name);
        QCOMPARE(item->data(Qt::AccessibleDescriptionRole).toString(), u"Wird geladen ..."_s);
    }
    // Up to a minute, for the large files.
    QTRY_VERIFY_WITH_TIMEOUT(f.form->frame()->previewsLoaded(), 60000);

    // A preview of the picture, with its colours above and below, or a sign that says why there is none.
    enum class Tile { Preview, Unreadable, TooLarge };
    struct Expected
    {
        Tile tile;
        QRgb upper = 0;
        QRgb lower = 0;
    };
    const QMap<Tile, QString> descriptions {
        {Tile::Preview, QString()}, {Tile::Unreadable, u"Bild nicht lesbar"_s}, {Tile::TooLarge, u"Bild zu groß"_s}};
    const QRgb grey = qRgb(40, 40, 40);
    const QRgb darkRed = QColor(Qt::darkRed).rgb();
    const QHash<QString, Expected> expected {
        {u"klein.jpg"_s, {Tile::Preview, darkRed, darkRed}},
        {u"riesig.jpg"_s, {Tile::Preview, grey, grey}},
        {u"riesig.bmp"_s, {Tile::Preview, red, blue}},
        {u"palette.bmp"_s, {Tile::Preview, red, blue}},
        {u"oben.bmp"_s, {Tile::Preview, red, blue}},
        {u"kaputt.jpg"_s, {Tile::Unreadable}},
        {u"kaputt.bmp"_s, {Tile::Unreadable}},
        {u"zu groß.jpg"_s, {Tile::TooLarge}},
        {u"schrittweise.jpg"_s, {Tile::Preview, red, blue}},
        {u"schrittweise riesig.jpg"_s, {Tile::TooLarge}},
    };
    // The unreadable sign seen so far; a too-large tile is compared with it only once one has been
    // seen, before that it is null and the check passes.
    QImage unreadable;
    for (int row = 0; row < f.pictures()->count(); ++row) {
        const QListWidgetItem* item = f.pictures()->item(row);
        const QString name = item->data(Qt::UserRole).toString();
        QVERIFY2(expected.contains(name), qPrintable(name));
        const Expected& shown = expected[name];
        QCOMPARE(item->toolTip(), name);
        QCOMPARE(item->data(Qt::AccessibleTextRole).toString(), name);
        QCOMPARE(item->data(Qt::AccessibleDescriptionRole).toString(), descriptions[shown.tile]);
        const QImage image = item->icon().pixmap(TFrameEditGraphic::PreviewSize).toImage();
        // Every tile fits the 150 x 112 preview size and differs from the loading tile.
        QVERIFY2(!image.isNull() && image.width() <= 150 && image.height() <= 112, qPrintable(name));
        QVERIFY2(image != loading, qPrintable(name));
        switch (shown.tile) {
        case Tile::Preview: {
            // Sampled in the middle column at a quarter and three quarters of the height, inside
            // each half.
            const QColor upper = image.pixelColor(image.width() / 2, image.height() / 4);
            const QColor lower = image.pixelColor(image.width() / 2, image.height() * 3 / 4);
            QVERIFY2(near(upper, shown.upper) && near(lower, shown.lower),
                     qPrintable(u"%1: %2 %3"_s.arg(name, upper.name(), lower.name())));
            break;
        }
        case Tile::Unreadable:
            unreadable = image;
            break;
        case Tile::TooLarge:
            QVERIFY(image != unreadable || unreadable.isNull());
            break;
        }
    }
}

void TestEditGraphicWindow::selectedTilesAreFramed()
{
    Fixture f(2);
    const QString folder = f.categoryFolder(u"TractionUnits"_s, u"BR 101"_s);
    Fixture::writePicture(folder + u"a.jpg"_s);
    Fixture::writePicture(folder + u"b.jpg"_s);
    f.categories()->setCurrentIndex(f.categories()->findText(u"BR 101"_s));
    QTRY_VERIFY(f.form->frame()->previewsLoaded());
    f.pictures()->item(1)->setSelected(true);
    // A grab of the list as drawn.
    const QImage shot = f.pictures()->viewport()->grab().toImage();
    const QColor highlight = f.pictures()->palette().color(QPalette::Active, QPalette::Highlight);
    const QRect selected = f.pictures()->visualItemRect(f.pictures()->item(1));
    const QRect other = f.pictures()->visualItemRect(f.pictures()->item(0));
    // Two pixels inside the selected tile's left edge the frame shows the highlight colour; the
    // other tile has none there.
    QCOMPARE(shot.pixelColor(selected.left() + 2, selected.center().y()), highlight);
    QVERIFY(shot.pixelColor(other.left() + 2, other.center().y()) != highlight);
    // The preview itself stays as it is, not tinted.
    QCOMPARE(shot.pixelColor(selected.center()), QColor(Qt::darkRed));
}

// A full widget application, since windows are shown.
QTEST_MAIN(TestEditGraphicWindow)
#include "tst_EditGraphic.moc"
