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

void TestDialogue::messageBoxes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("buttonTexts");
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("yes");

    QTest::newRow("question answered Ja") << 0 << QStringList {u"Ja"_s, u"Nein"_s} << u"Ja"_s << true;
    QTest::newRow("question answered Nein") << 0 << QStringList {u"Ja"_s, u"Nein"_s} << u"Nein"_s << false;
    QTest::newRow("question dismissed with Escape") << 0 << QStringList {u"Ja"_s, u"Nein"_s} << u"Escape"_s << false;
    // Where Ja keeps the user's work, Escape and the close button say Ja.
    QTest::newRow("keeping question dismissed with Escape")
        << 3 << QStringList {u"Ja"_s, u"Nein"_s} << u"Escape"_s << true;
    QTest::newRow("keeping question closed") << 3 << QStringList {u"Ja"_s, u"Nein"_s} << u"close"_s << true;
    QTest::newRow("warning") << 1 << QStringList {u"OK"_s} << u"OK"_s << false;
    QTest::newRow("information") << 2 << QStringList {u"OK"_s} << u"OK"_s << false;
}

void TestDialogue::messageBoxes()
{
    QFETCH(int, kind);
    QFETCH(QStringList, buttonTexts);
    QFETCH(QString, click);
    QFETCH(bool, yes);
    QtDialogue dialogue;
    QStringList seen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        icon = box->icon();
        text = box->text();
        for (QAbstractButton* button : box->buttons()) {
            seen.append(button->text());
            if (button->text() == click) {
                button->click();
            }
        }
        if (click == u"Escape"_s) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (click == u"close"_s) {
            box->close();
        }
    });
    bool answeredYes = false;
    switch (kind) {
    case 0:
        answeredYes = dialogue.ask(u"Wirklich löschen?"_s);
        break;
    case 3:
        answeredYes = dialogue.ask(u"Wirklich löschen?"_s, Dialogue::Button::Yes);
        break;
    case 1:
        dialogue.warn(u"Wirklich löschen?"_s);
        break;
    default:
        dialogue.inform(u"Wirklich löschen?"_s);
    }
    seen.sort();
    buttonTexts.sort();
    QCOMPARE(seen, buttonTexts);
    QCOMPARE(answeredYes, yes);
    QCOMPARE(text, u"Wirklich löschen?"_s);
    QCOMPARE(icon, kind == 2 ? QMessageBox::Information : QMessageBox::Warning);
}

void TestDialogue::scriptedAnswersInOrderAndFailsOnSurprise()
{
    ScriptedDialogue dialogue;
    QCOMPARE(&Dialogue::instance(), static_cast<Dialogue*>(&dialogue));
    dialogue.expectQuestion(u"Frage?"_s, true).expectFiles({u"/x/a.jpg"_s}).expectInput(u"Neu"_s);
    QVERIFY(Dialogue::instance().ask(u"Frage?"_s));
    QCOMPARE(Dialogue::instance().chooseFile({u"Bild"_s, u"/x"_s, {}, QString()}), u"/x/a.jpg"_s);
    QCOMPARE(Dialogue::instance().input(u"T"_s, u"Name"_s, QString()), std::optional<QString>(u"Neu"_s));
    QVERIFY(dialogue.done());
    QCOMPARE(dialogue.shown().size(), 1);
    QCOMPARE(dialogue.shown().first().buttons, (QList<Dialogue::Button> {Dialogue::Button::Yes, Dialogue::Button::No}));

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
    QVERIFY(padded.write(QByteArray(1'048'000 - padded.size(), '\0')) > 0);
    padded.close();
    // The chooser keeps its column widths in the user's settings: this test starts from none, and leaves none.
    QStandardPaths::setTestModeEnabled(true);
    const QString settings
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/QtProject.conf"_s;
    QFile::remove(settings);
    QtDialogue dialogue;
    bool checked = false;
    // Large letters, as on a screen scaled up, make every column need more than the toolkit gives it.
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSize(20);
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
        Q_EMIT chooser->currentChanged(folder.filePath(u"Lok.jpg"_s));
        QVERIFY(!preview->pixmap().isNull());
        QVERIFY(preview->pixmap().width() <= preview->width());
        // No column cuts its figures or words ("12,…KiB").
        auto* list = chooser->findChild<QTreeView*>(u"treeView"_s);
        QVERIFY(list);
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) > 0);
        // Size and date in German, whatever the system's locale: "715 Byte", not "715 bytes"; "13.12.2026 21:57",
        // not "13 Dec 2026".
        const QModelIndex first = list->model()->index(0, 0, list->rootIndex());
        const QFileInfo shown(folder.filePath(first.data().toString()));
        QCOMPARE(first.siblingAtColumn(1).data().toString(),
                 QLocale(QLocale::German).formattedDataSize(shown.size(), 1, QLocale::DataSizeTraditionalFormat));
        QVERIFY2(!first.siblingAtColumn(1).data().toString().contains(u"bytes"_s),
                 qPrintable(first.siblingAtColumn(1).data().toString()));
        QCOMPARE(first.siblingAtColumn(3).data().toString(), shown.lastModified().toString(u"dd.MM.yyyy HH:mm"_s));
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int column = 1; column < list->header()->count(); ++column) {
            const QModelIndex index = list->model()->index(0, column, list->rootIndex());
            const QString text = index.data().toString();
            QVERIFY2(list->visualRect(index).width() >= list->fontMetrics().horizontalAdvance(text) + margins,
                     qPrintable(text));
            QVERIFY(list->columnWidth(column) >= list->header()->sectionSizeHint(column));
        }
        checked = true;
    });
    QCOMPARE(dialogue.chooseFiles({u"Grafik wählen"_s, folder.path(), {u"Grafik (*.jpg)"_s}, u"Lok.jpg"_s}, true),
             QStringList());
    QApplication::setFont(font);
    QFile::remove(settings);
    QVERIFY(checked);
}

QTEST_MAIN(TestDialogue)
#include "tst_Dialogue.moc"
