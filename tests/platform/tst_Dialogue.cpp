/*
 * Drives QtDialogue's real message boxes and file chooser. Each test arms a zero-delay timer
 * before the blocking call, so the callback runs inside the dialog's own event loop, inspects the
 * active modal widget and then answers or closes it. The message-box rows pair a kind of box with
 * a user action and the Ja result expected. One test checks that ScriptedDialogue becomes
 * Dialogue::instance(), answers expected calls in order and records the questions it showed. The
 * chooser test checks German texts, column widths and the picture preview under large letters.
 */
#include "platform/widgets/QtDialogue.h"
#include "support/ScriptedDialogue.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

using namespace Qt::Literals::StringLiterals;

class TestDialogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageBoxes_data();
    void messageBoxes();
    void scriptedAnswersInOrderAndFailsOnSurprise();
    void pictureChooserSpeaksGermanAndShowsThePicture();
};

namespace {

// Shows a message box of one kind with the text; true when the user said Ja.
using Show = std::function<bool(QtDialogue&, const QString& text)>;
// What the user does with the box.
using Answer = std::function<void(QMessageBox*)>;

bool ask(QtDialogue& dialogue, const QString& text)
{
    return dialogue.ask(text);
}

// Where Ja keeps the user's work, Escape and the close button say Ja.
bool askKeeping(QtDialogue& dialogue, const QString& text)
{
    return dialogue.ask(text, Dialogue::Button::Yes);
}

bool warn(QtDialogue& dialogue, const QString& text)
{
    dialogue.warn(text);
    return false;
}

bool inform(QtDialogue& dialogue, const QString& text)
{
    dialogue.inform(text);
    return false;
}

// Clicks each button whose text equals the caption; the captions are the German texts the boxes
// show.
Answer press(const QString& caption)
{
    return [caption](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == caption) {
                button->click();
            }
        }
    };
}

// Escape goes to the box as a key press, so the box itself decides which button it stands for; the
// askKeeping rows expect Ja from it.
void escape(QMessageBox* box)
{
    QTest::keyClick(box, Qt::Key_Escape);
}

void closeBox(QMessageBox* box)
{
    box->close();
}

} // namespace

Q_DECLARE_METATYPE(Show)
Q_DECLARE_METATYPE(Answer)

void TestDialogue::messageBoxes_data()
{
    QTest::addColumn<Show>("show");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QStringList>("buttonTexts");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("yes");

    const QStringList question {u"Ja"_s, u"Nein"_s};
    QTest::newRow("question answered Ja") << Show(ask) << QMessageBox::Warning << question << press(u"Ja"_s) << true;
    QTest::newRow("question answered Nein")
        << Show(ask) << QMessageBox::Warning << question << press(u"Nein"_s) << false;
    QTest::newRow("question dismissed with Escape")
        << Show(ask) << QMessageBox::Warning << question << Answer(escape) << false;
    QTest::newRow("keeping question dismissed with Escape")
        << Show(askKeeping) << QMessageBox::Warning << question << Answer(escape) << true;
    QTest::newRow("keeping question closed")
        << Show(askKeeping) << QMessageBox::Warning << question << Answer(closeBox) << true;
    // The warning and information wrappers return false whatever is pressed, so in these rows only
    // the icon, the buttons and the text are really tested.
    QTest::newRow("warning") << Show(warn) << QMessageBox::Warning << QStringList {u"OK"_s} << press(u"OK"_s) << false;
    QTest::newRow("information") << Show(inform) << QMessageBox::Information << QStringList {u"OK"_s} << press(u"OK"_s)
                                 << false;
}

void TestDialogue::messageBoxes()
{
    QFETCH(Show, show);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QStringList, buttonTexts);
    QFETCH(Answer, answer);
    QFETCH(bool, yes);
    QtDialogue dialogue;
    QStringList seen;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    QString text;
    // Armed before the call because show blocks in the box's event loop; the timer fires from
    // inside that loop, once the box is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed check here returns from the lambda only, before the box is answered.
        QVERIFY(box);
        shownIcon = box->icon();
        text = box->text();
        for (QAbstractButton* button : box->buttons()) {
            seen.append(button->text());
        }
        answer(box);
    });
    const bool answeredYes = show(dialogue, u"Wirklich löschen?"_s);
    // Both lists are sorted, so the check wants the same buttons whatever order the style lays
    // them out in.
    seen.sort();
    buttonTexts.sort();
    QCOMPARE(seen, buttonTexts);
    QCOMPARE(answeredYes, yes);
    QCOMPARE(text, u"Wirklich löschen?"_s);
    QCOMPARE(shownIcon, icon);
}

void TestDialogue::scriptedAnswersInOrderAndFailsOnSurprise()
{
    ScriptedDialogue dialogue;
    // Constructing the scripted dialogue makes it the object the program reaches through
    // Dialogue::instance().
    QCOMPARE(&Dialogue::instance(), static_cast<Dialogue*>(&dialogue));
    // Expectations queue in the order the calls below must come: a question answered true, one
    // file choice, one text input.
    dialogue.expectQuestion(u"Frage?"_s, true).expectFiles({u"/x/a.jpg"_s}).expectInput(u"Neu"_s);
    QVERIFY(Dialogue::instance().ask(u"Frage?"_s));
    QCOMPARE(Dialogue::instance().chooseFile({u"Bild"_s, u"/x"_s, {}, QString()}), u"/x/a.jpg"_s);
    QCOMPARE(Dialogue::instance().input(u"T"_s, u"Name"_s, QString()), std::optional<QString>(u"Neu"_s));
    QVERIFY(dialogue.done());
    // Only the question is recorded as shown, and its record lists the Yes and No buttons it
    // offered.
    QCOMPARE(dialogue.shown().size(), 1);
    QCOMPARE(dialogue.shown().first().buttons, (QList<Dialogue::Button> {Dialogue::Button::Yes, Dialogue::Button::No}));

    // The warning below matches no expectation and records a test failure; QEXPECT_FAIL with
    // Continue marks that failure as expected and lets the function run on.
    QEXPECT_FAIL("", "a dialogue nobody expected fails the test", Continue);
    Dialogue::instance().warn(u"Überraschung"_s);
}

void TestDialogue::pictureChooserSpeaksGermanAndShowsThePicture()
{
    QTemporaryDir folder;
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    QVERIFY(picture.save(folder.filePath(u"Lok.jpg"_s)));
    // A size of four figures before the comma, as many pictures have: "1.023,4 KiB".
    QFile padded(folder.filePath(u"Lok.jpg"_s));
    QVERIFY(padded.open(QIODevice::Append));
    // Pads the saved picture with zero bytes to 1,048,000 bytes in all: 1,048,000 / 1024 =
    // 1023.4375, shown as the size in the comment above.
    QVERIFY(padded.write(QByteArray(1'048'000 - padded.size(), '\0')) > 0);
    padded.close();
    // The chooser keeps its column widths in the user's settings: this test starts from none, and leaves none.
    QStandardPaths::setTestModeEnabled(true);
    // Test mode points the writable locations at a test folder, so the user's real settings file
    // is not touched.
    const QString settings
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/QtProject.conf"_s;
    QFile::remove(settings);
    QtDialogue dialogue;
    bool checked = false;
    // Large letters, as on a screen scaled up, make every column need more than the toolkit gives it.
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSize(20);
    // The application font is global, so it is restored once the chooser has closed, for the tests
    // that follow.
    QApplication::setFont(large);
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        const auto close = qScopeGuard([chooser] { chooser->reject(); }); // a failed check must not leave it open
        QCOMPARE(chooser->locale().language(), QLocale::German);
        // Wide enough for name, size, type and date, and a pane for the picture.
        QVERIFY(chooser->width() >= 1000);
        auto* preview = chooser->findChild<QLabel*>(u"dialoguePreview"_s);
        QVERIFY(preview);
        // Emitting currentChanged by hand makes the preview load the picture; the checks then want
        // a pixmap no wider than its label.
        Q_EMIT chooser->currentChanged(folder.filePath(u"Lok.jpg"_s));
        QVERIFY(!preview->pixmap().isNull());
        QVERIFY(preview->pixmap().width() <= preview->width());
        // No column cuts its figures or words ("12,…KiB").
        auto* list = chooser->findChild<QTreeView*>(u"treeView"_s);
        QVERIFY(list);
        // The listing fills in after the chooser opens, so this waits, letting events run, until
        // the folder shows a row.
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) > 0);
        // Size and date in German, whatever the system's locale: "715 Byte", not "715 bytes"; "13.12.2026 21:57",
        // not "13 Dec 2026".
        const QModelIndex first = list->model()->index(0, 0, list->rootIndex());
        // Row 0 is whatever file the model lists first; its size and date are compared with what
        // the file itself reports.
        const QFileInfo shown(folder.filePath(first.data().toString()));
        QCOMPARE(first.siblingAtColumn(1).data().toString(),
                 QLocale(QLocale::German).formattedDataSize(shown.size(), 1, QLocale::DataSizeTraditionalFormat));
        QVERIFY2(!first.siblingAtColumn(1).data().toString().contains(u"bytes"_s),
                 qPrintable(first.siblingAtColumn(1).data().toString()));
        QCOMPARE(first.siblingAtColumn(3).data().toString(), shown.lastModified().toString(u"dd.MM.yyyy HH:mm"_s));
        // Room for the focus frame on both sides of a cell plus one pixel each side; each cell
        // must fit its text plus this.
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        // Column 0, the name, is left out; the size, type and date columns must each show their
        // whole text and be no narrower than the header's own hint.
        for (int column = 1; column < list->header()->count(); ++column) {
            const QModelIndex index = list->model()->index(0, column, list->rootIndex());
            const QString text = index.data().toString();
            QVERIFY2(list->visualRect(index).width() >= list->fontMetrics().horizontalAdvance(text) + margins,
                     qPrintable(text));
            QVERIFY(list->columnWidth(column) >= list->header()->sectionSizeHint(column));
        }
        // Set only when every check above passed, since a failed check returns from the lambda;
        // the final QVERIFY also fails if the lambda never ran.
        checked = true;
    });
    // The guard rejects the chooser, so chooseFiles returns an empty list.
    QCOMPARE(dialogue.chooseFiles({u"Grafik wählen"_s, folder.path(), {u"Grafik (*.jpg)"_s}, u"Lok.jpg"_s}, true),
             QStringList());
    QApplication::setFont(font);
    // Removes the column widths the chooser saved, so no later run starts from them.
    QFile::remove(settings);
    QVERIFY(checked);
}

QTEST_MAIN(TestDialogue)
#include "tst_Dialogue.moc"
