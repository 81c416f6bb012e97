/*
 * Drives the about box through Qt Test. A Fixture gives it a chosen ProgramVersion through
 * setVersionSource, shows it, and reads its labels by object name. UrlRecorder is registered as
 * the desktop URL handler for mailto and https for the whole run, so it captures every URL the box
 * asks the system to open, together with whether the wait cursor was up at that moment. init
 * clears the recorder before each test, so sizes start at zero. The one test that removes the
 * handlers to reach the no-program path puts them back before checking anything.
 */
#include "VersionInfo.h"
#include "dialogs/Info.h"
#include "support/ScriptedDialogue.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

// Stands in for the mail program and the browser: what the system was asked to open, and whether the busy
// cursor was up meanwhile.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to open, in call order. It is emptied by init before each test, so a test
    // sees only its own links.
    QList<QUrl> urls;
    // Holds one entry per recorded URL, at the same index. An entry is true when the application's
    // override cursor at the moment of the call was the wait cursor.
    QList<bool> busy;

public Q_SLOTS:
    // QDesktopServices calls this by the name given in setUrlHandler, through the meta-object. It
    // must therefore stay a slot that takes a const QUrl reference.
    void open(const QUrl& url)
    {
        urls << url;
        // overrideCursor returns null when no override is set. The null check records false for
        // that case instead of reading through a null pointer.
        const QCursor* cursor = QApplication::overrideCursor();
        busy << (cursor && cursor->shape() == Qt::WaitCursor);
    }
};

namespace {

// The program name given to every Fixture. Expected app names and mail subjects are built from it.
const QString Product = u"ZLA-Manager"_s;

// The about box on a version information of the test's choosing, read at every showing.
struct Fixture
{
    // Read through the lambda at each showing, so assigning a new value between showings changes
    // what the next showing displays.
    ProgramVersion version;
    TFormInfo form;

    explicit Fixture(const QString& fileVersion, const QString& legal = u"Copyright (C) 2026 ZLA Software GmbH"_s)
        : version {Product, fileVersion, legal}
    {
        // The lambda captures this, so a Fixture must stay where it was built. A copied or moved
        // Fixture would have a form still reading the old object's version.
        form.setVersionSource([this] { return version; });
    }

    void show()
    {
        form.show();
        // A failing QVERIFY returns only from this helper. The failure is still recorded, but the
        // calling test runs on.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    QLabel* label(const QString& name) const
    {
        auto* label = form.findChild<QLabel*>(name);
        if (!label) {
            // qFatal aborts the whole test program, so a renamed label stops every remaining test
            // rather than failing just this one.
            qFatal("no label %s", qPrintable(name));
        }
        return label;
    }

    QString text(const QString& name) const { return label(name)->text(); }
    // Clicks the centre of the label, since no position is given.
    void click(const QString& name) const { QTest::mouseClick(label(name), Qt::LeftButton); }
};

} // namespace

class TestInfoWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void versionAndMailLink_data();
    void versionAndMailLink();
    void webLink();
    void programVersionByDefault();
    void legalLineShowsItsAmpersand();
    void window();
    void clickCloses_data();
    void clickCloses();
    void escapeCloses();
    void linkWithoutAProgramSaysWhereToGo_data();
    void linkWithoutAProgramSaysWhereToGo();
    void eachShowingRereads();

private:
    // Lives as long as the test object. The handler registration made in initTestCase therefore
    // stays valid until cleanupTestCase removes it.
    UrlRecorder recorder;
};

void TestInfoWindow::initTestCase()
{
    // The slot is named as a string and resolved at call time, which is why UrlRecorder::open is
    // declared under Q_SLOTS.
    QDesktopServices::setUrlHandler(u"mailto"_s, &recorder, "open");
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
}

void TestInfoWindow::init()
{
    // Both lists are cleared together so their indices stay paired.
    recorder.urls.clear();
    recorder.busy.clear();
}

void TestInfoWindow::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    QDesktopServices::unsetUrlHandler(u"https"_s);
}

void TestInfoWindow::versionAndMailLink_data()
{
    QTest::addColumn<QString>("fileVersion");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("versionText");

    // App name is the product plus the first two parts, and the version label shows all four
    // parts.
    QTest::newRow("four parts") << u"1.0.0.0"_s << u"ZLA-Manager 1.0"_s << u"1.0.0.0"_s;
    // Missing parts show as -1: "1.2" becomes "1.2.-1.-1", while the app name still uses only
    // "1.2".
    QTest::newRow("two parts") << u"1.2"_s << u"ZLA-Manager 1.2"_s << u"1.2.-1.-1"_s;
    QTest::newRow("larger numbers") << u"2.10.3.417"_s << u"ZLA-Manager 2.10"_s << u"2.10.3.417"_s;
    // A part that is not a number also becomes -1: "3.x.1" gives "3.-1" in the app name and
    // "3.-1.1.-1" as the version, with the absent fourth part as -1.
    QTest::newRow("a part no number") << u"3.x.1"_s << u"ZLA-Manager 3.-1"_s << u"3.-1.1.-1"_s;
}

void TestInfoWindow::versionAndMailLink()
{
    QFETCH(QString, fileVersion);
    QFETCH(QString, appName);
    QFETCH(QString, versionText);

    Fixture f(fileVersion);
    f.show();
    QCOMPARE(f.text(u"labelAppName"_s), appName);
    QCOMPARE(f.text(u"labelProgramName"_s), Product);
    QCOMPARE(f.text(u"labelVersion"_s), versionText);

    f.click(u"labelMailAdress"_s);
    QCOMPARE(recorder.urls.size(), 1);
    // The subject is the product name followed by the full version text in parentheses, as the
    // version label shows it.
    QCOMPARE(recorder.urls[0].toString(), u"mailto:info@zla-software.de?subject=ZLA-Manager ("_s + versionText + u')');
    // Exactly one open call, made while the wait cursor was up. The next line shows the cursor was
    // removed again once the click returned.
    QCOMPARE(recorder.busy, QList<bool> {true});
    QVERIFY(!QApplication::overrideCursor());
    // A link click leaves the box open, unlike clicks elsewhere on it (see clickCloses).
    QVERIFY(f.form.isVisible());
}

void TestInfoWindow::webLink()
{
    Fixture f(u"1.0.0.0"_s);
    f.show();
    f.click(u"labelWebLink"_s);
    // The web address is fixed and does not depend on the version given.
    QCOMPARE(recorder.urls, QList<QUrl> {QUrl(u"https://www.zla-software.de"_s)});
    QCOMPARE(recorder.busy, QList<bool> {true});
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(f.form.isVisible());
}

void TestInfoWindow::programVersionByDefault()
{
    // Without setVersionSource the box falls back to the VersionInfo values compiled into the
    // program.
    TFormInfo form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.findChild<QLabel*>(u"labelProgramName"_s)->text(), QString::fromUtf8(VersionInfo::ProductName));
    QCOMPARE(form.findChild<QLabel*>(u"labelVersion"_s)->text(), QString::fromUtf8(VersionInfo::FileVersion));
    QCOMPARE(form.findChild<QLabel*>(u"labelCopyRight"_s)->text(), QString::fromUtf8(VersionInfo::LegalCopyright));
}

void TestInfoWindow::legalLineShowsItsAmpersand()
{
    const QString legal = u"Copyright (C) 2026 Müller & Söhne"_s;
    Fixture f(u"1.0.0.0"_s, legal);
    f.show();
    QLabel* label = f.label(u"labelCopyRight"_s);
    QCOMPARE(label->text(), legal);
    // Plain text with no buddy, so the text is neither parsed as rich text nor scanned for a
    // mnemonic.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->buddy());
    // Snapshot of the pixels before the label is altered below.
    const QImage shown = label->grab().toImage();

    // What the label shows is what a label that takes mnemonics shows for the escaped "&&": one ampersand.
    QLineEdit buddy;
    // A label with a buddy treats "&" as a mnemonic marker and draws "&&" as a single ampersand.
    // Matching the earlier pixels against that proves the plain label drew its one "&" literally,
    // with no underlined letter.
    label->setBuddy(&buddy);
    label->setText(u"Copyright (C) 2026 Müller && Söhne"_s);
    QCOMPARE(shown, label->grab().toImage());
}

void TestInfoWindow::window()
{
    Fixture f(u"1.0.0.0"_s);
    f.show();
    QCOMPARE(f.form.windowTitle(), u"Info"_s);
    // The window is one pixel wider and taller than the 427x293 picture. That leaves the strip
    // used by the "window beside the picture" row in clickCloses.
    QCOMPARE(f.form.size(), QSize(428, 294));
    QVERIFY(f.form.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(f.form.windowType(), Qt::Dialog);

    QLabel* picture = f.label(u"Image1"_s);
    QCOMPARE(picture->geometry(), QRect(0, 0, 427, 293));
    QCOMPARE(picture->pixmap().deviceIndependentSize(), QSizeF(427, 293));
    QCOMPARE(picture->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(f.label(u"labelWebLink"_s)->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.label(u"labelMailAdress"_s)->cursor().shape(), Qt::PointingHandCursor);
}

void TestInfoWindow::clickCloses_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("position"); // in the target; null for its centre

    QTest::newRow("picture") << u"Image1"_s << QPoint();
    // (427, 293) in window coordinates lies just past the picture's bottom-right corner, so the
    // click lands on the form itself.
    QTest::newRow("window beside the picture") << QString() << QPoint(427, 293);
    // A label lying on the picture also closes the box when clicked, and opens no URL.
    QTest::newRow("address on the picture") << u"Label2"_s << QPoint();
}

void TestInfoWindow::clickCloses()
{
    QFETCH(QString, target);
    QFETCH(QPoint, position);

    Fixture f(u"1.0.0.0"_s);
    bool clicked = false;
    // A zero-delay timer fires only once exec's modal loop runs. Without it, exec would block
    // before the click could be sent.
    QTimer::singleShot(0, [&] {
        // An empty target means the form itself receives the click.
        QWidget* widget = target.isEmpty() ? static_cast<QWidget*>(&f.form) : f.label(target);
        QTest::mouseClick(widget, Qt::LeftButton, {}, position);
        clicked = true;
    });
    // This is a modal run, so the click is delivered while exec is running.
    f.form.exec(); // returns once the click has closed the window
    // Proves exec returned after the click rather than for some other reason.
    QVERIFY(clicked);
    QVERIFY(!f.form.isVisible());
    QVERIFY(recorder.urls.isEmpty());
}

void TestInfoWindow::escapeCloses()
{
    Fixture f(u"1.0.0.0"_s);
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        // While exec runs, the active modal widget is the form, so Escape goes to it.
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
        pressed = true;
    });
    f.form.exec(); // returns once the key has closed the window
    QVERIFY(pressed);
    QVERIFY(!f.form.isVisible());
    QVERIFY(recorder.urls.isEmpty());
}

void TestInfoWindow::eachShowingRereads()
{
    Fixture f(u"1.0.0.0"_s);
    f.show();
    // Closing first makes the next show a new showing, which rereads the version source.
    f.form.close();
    f.version = {u"KOB-Manager"_s, u"2.5.1.9"_s, u"A & B"_s};
    f.show();
    // The app name follows the new version: its name plus the first two parts, 2.5.
    QCOMPARE(f.text(u"labelAppName"_s), u"KOB-Manager 2.5"_s);
    QCOMPARE(f.text(u"labelProgramName"_s), u"KOB-Manager"_s);
    QCOMPARE(f.text(u"labelVersion"_s), u"2.5.1.9"_s);
    QCOMPARE(f.text(u"labelCopyRight"_s), u"A & B"_s);
    f.click(u"labelMailAdress"_s);
    // The subject's name part stays on Product although the program name changed. Only its version
    // part follows the reread 2.5.1.9.
    QCOMPARE(recorder.urls.value(0).toString(), u"mailto:info@zla-software.de?subject=ZLA-Manager (2.5.1.9)"_s);
}

void TestInfoWindow::linkWithoutAProgramSaysWhereToGo_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("told");
    QTest::newRow("mail") << u"labelMailAdress"_s
                          << u"Es ist kein Mailprogramm eingerichtet, das die Nachricht öffnen könnte. Bitte schreiben "
                             "Sie an info@zla-software.de."_s;
    QTest::newRow("web")
        << u"labelWebLink"_s
        << u"Es ist kein Browser eingerichtet, der die Seite öffnen könnte: https://www.zla-software.de"_s;
}

// Where no mail program or browser is set up (the test platform has none), a click is not silently lost.
void TestInfoWindow::linkWithoutAProgramSaysWhereToGo()
{
    QFETCH(QString, link);
    QFETCH(QString, told);
    // With no handler registered, QDesktopServices hands the link to the platform, which here has
    // no program for it.
    QDesktopServices::unsetUrlHandler(u"mailto"_s);
    QDesktopServices::unsetUrlHandler(u"https"_s);
    ScriptedDialogue dialogue;
    // The click must produce exactly this Information message.
    dialogue.expectMessage(Dialogue::Kind::Information, told);
    Fixture f(u"1.0.0.0"_s);
    f.show();
    f.click(link);
    // Handlers are restored before any check. A failing QVERIFY returns at once and would
    // otherwise leave later tests without the recorder.
    QDesktopServices::setUrlHandler(u"mailto"_s, &recorder, "open");
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
    QVERIFY2(dialogue.done(), qPrintable(dialogue.pending()));
    // The box stays open after telling the user where to go.
    QVERIFY(f.form.isVisible());
}

QTEST_MAIN(TestInfoWindow)
#include "tst_Info.moc"
