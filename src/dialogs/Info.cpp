#include "Info.h"

#include "VersionInfo.h"
#include "platform/Dialogue.h"
#include "platform/HandlerGuard.h"
#include "platform/Numbers.h"
#include "ui_Info.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace {

// The product the maker is written to about.
const QString MailSubject = u"ZLA-Manager"_s;

const QColor DarkBlue(0, 87, 130);
const QColor LightBlue(95, 195, 227);
const QColor Background(233, 241, 250);

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// A station clock, faint, in the dark band.
void drawClock(QPainter& p, QPointF centre, qreal radius)
{
    p.setPen(QPen(withAlpha(Qt::white, 50), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    for (int hour = 0; hour < 12; ++hour) {
        p.save();
        p.translate(centre);
        p.rotate(hour * 30.0);
        p.drawLine(QPointF(0, -radius + 4), QPointF(0, -radius + (hour % 3 == 0 ? 10 : 7)));
        p.restore();
    }
    p.setPen(QPen(withAlpha(Qt::white, 70), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, centre + QPointF(0, -radius * 0.6)); // a quarter past twelve
    p.drawLine(centre, centre + QPointF(radius * 0.75, 0));
}

// A display case on its two posts with a coach-sequence poster in it: what the planner prints and the
// library this tool keeps feeds.
void drawDisplayCase(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(DarkBlue, 60));
    p.drawRect(QRectF(220, 176, 207, 7)); // the platform edge
    p.setBrush(DarkBlue);
    p.drawRect(QRectF(272, 150, 5, 27));
    p.drawRect(QRectF(379, 150, 5, 27));

    p.setPen(QPen(DarkBlue, 3));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(254, 20, 148, 132), 6, 6);

    p.setPen(Qt::NoPen);
    p.setBrush(DarkBlue);
    p.drawRect(QRectF(262, 28, 132, 17));
    p.setBrush(withAlpha(Qt::white, 200));
    p.drawRect(QRectF(268, 33, 52, 3));
    p.drawRect(QRectF(268, 39, 34, 2));
    p.setBrush(LightBlue);
    p.drawRect(QRectF(376, 31, 12, 11));

    QFont sectorFont(u"Arial"_s);
    sectorFont.setPixelSize(8);
    sectorFont.setBold(true);
    p.setFont(sectorFont);
    const QString sectors = u"ABCDE"_s;
    for (int i = 0; i < sectors.size(); ++i) {
        const QRectF box(266 + i * 25, 52, 23, 12);
        p.setPen(QPen(LightBlue, 1));
        p.setBrush(withAlpha(LightBlue, 40));
        p.drawRect(box);
        p.setPen(DarkBlue);
        p.drawText(box, Qt::AlignCenter, sectors.mid(i, 1));
    }

    // The train: a locomotive with a sloped nose, then four coaches with their windows.
    p.setPen(Qt::NoPen);
    p.setBrush(DarkBlue);
    QPainterPath locomotive;
    locomotive.moveTo(290, 96);
    locomotive.lineTo(274, 96);
    locomotive.lineTo(266, 88);
    locomotive.lineTo(270, 78);
    locomotive.lineTo(290, 78);
    locomotive.closeSubpath();
    p.drawPath(locomotive);
    for (int coach = 0; coach < 4; ++coach) {
        const qreal x = 292 + coach * 25;
        p.setBrush(LightBlue);
        p.drawRoundedRect(QRectF(x, 78, 23, 18), 2, 2);
        p.setBrush(Qt::white);
        for (int window = 0; window < 3; ++window) {
            p.drawRect(QRectF(x + 3 + window * 6.5, 82, 4, 5));
        }
    }
    p.setPen(QPen(withAlpha(DarkBlue, 140), 1.5));
    p.drawLine(QPointF(264, 99), QPointF(392, 99));

    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(DarkBlue, 60));
    p.drawRect(QRectF(266, 110, 96, 3));
    p.drawRect(QRectF(266, 118, 74, 3));
    p.drawRect(QRectF(266, 126, 108, 3));
    p.setBrush(withAlpha(LightBlue, 120));
    p.drawRect(QRectF(262, 137, 132, 7));
}

// Our own picture, drawn at creation so that it is sharp at any screen scaling: a calm light ground with the
// display case, and a dark-blue band on the left that carries the white texts.
QPixmap drawPicture(QSize size, qreal pixelRatio)
{
    QPixmap pixmap(size * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 427.0, size.height() / 293.0); // drawn on a 427 x 293 grid

    QLinearGradient ground(0, 0, 0, 293);
    ground.setColorAt(0, Background);
    ground.setColorAt(1, QColor(196, 220, 241));
    p.fillRect(QRectF(0, 0, 427, 293), ground);
    drawDisplayCase(p);

    QPainterPath band;
    band.moveTo(0, 0);
    band.lineTo(232, 0);
    band.cubicTo(200, 96, 246, 186, 226, 293);
    band.lineTo(0, 293);
    band.closeSubpath();
    QLinearGradient dark(0, 0, 120, 293);
    dark.setColorAt(0, DarkBlue);
    dark.setColorAt(1, QColor(0, 50, 82));
    p.fillPath(band, dark);

    QPainterPath edge;
    edge.moveTo(232, 0);
    edge.cubicTo(200, 96, 246, 186, 226, 293);
    p.strokePath(edge, QPen(withAlpha(LightBlue, 210), 3));
    p.strokePath(edge.translated(9, 0), QPen(withAlpha(LightBlue, 70), 1.5));

    drawClock(p, QPointF(150, 96), 30);
    return pixmap;
}

// The parts of the file-version string in order; a part that is missing or no number is -1.
std::array<int, 4> versionNumbers(const QString& fileVersion)
{
    std::array<int, 4> numbers {-1, -1, -1, -1};
    const QStringList parts = fileVersion.split(u'.');
    for (qsizetype i = 0; i < parts.size() && i < qsizetype(numbers.size()); ++i) {
        int value = 0;
        numbers[i] = Numbers::tryParseInt(parts[i], value) ? value : -1;
    }
    return numbers;
}

} // namespace

ProgramVersion ProgramVersion::current()
{
    return {QString::fromUtf8(VersionInfo::ProductName), QString::fromUtf8(VersionInfo::FileVersion),
            QString::fromUtf8(VersionInfo::LegalCopyright)};
}

TFormInfo::TFormInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(std::make_unique<Ui::TFormInfo>())
    , versionSource(&ProgramVersion::current)
{
    ui->setupUi(this);
    FormCreate();
    ui->labelWebLink->installEventFilter(this);
    ui->labelMailAdress->installEventFilter(this);
}

TFormInfo::~TFormInfo() = default;

void TFormInfo::setVersionSource(VersionSource source)
{
    versionSource = std::move(source);
}

void TFormInfo::FormCreate()
{
    setFixedSize(428, 294);
    ui->Image1->setPixmap(drawPicture(ui->Image1->size(), devicePixelRatioF()));
}

void TFormInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return; // the window manager restoring it is no new showing
    }
    // Centred on the screen rather than over the main window, as the box has always opened.
    if (QScreen* screen = this->screen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    HandlerGuard::run([this] { FormShow(); });
}

void TFormInfo::FormShow()
{
    const ProgramVersion version = versionSource();
    const std::array<int, 4> numbers = versionNumbers(version.fileVersion);
    versionMajor = numbers[0];
    versionMinor = numbers[1];
    versionRelease = numbers[2];
    versionBuild = numbers[3];
    ui->labelAppName->setText(version.productName + u' ' + QString::number(versionMajor) + u'.'
                              + QString::number(versionMinor));
    ui->labelProgramName->setText(version.productName);
    ui->labelVersion->setText(versionText());
    // As it stands: a plain-text label without a buddy has no mnemonic, so an "&" shows as it is and needs
    // no doubling (a doubled one would show twice).
    ui->labelCopyRight->setText(version.legalCopyright);
}

QString TFormInfo::versionText() const
{
    return QString::number(versionMajor) + u'.' + QString::number(versionMinor) + u'.' + QString::number(versionRelease)
        + u'.' + QString::number(versionBuild);
}

void TFormInfo::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // the release follows; closing waits for it, as a click does
}

void TFormInfo::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        HandlerGuard::run([this] { OKButtonClick(); });
    }
}

void TFormInfo::OKButtonClick()
{
    close();
}

// The two links take their clicks themselves, so that a click on them never reaches the window and closes it.
bool TFormInfo::eventFilter(QObject* watched, QEvent* event)
{
    auto* link = qobject_cast<QLabel*>(watched);
    const bool isLink = link && (link == ui->labelWebLink || link == ui->labelMailAdress);
    if (!isLink
        || (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
            && event->type() != QEvent::MouseButtonDblClick)) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton
        && link->rect().contains(mouse->position().toPoint())) {
        HandlerGuard::run([this, link] { link == ui->labelMailAdress ? labelMailAdressClick() : labelWebLinkClick(); });
    }
    return true;
}

void TFormInfo::labelMailAdressClick()
{
    openLink(QUrl(u"mailto:"_s + ui->labelMailAdress->text() + u"?subject="_s + MailSubject + u" ("_s + versionText()
                  + u')'));
}

void TFormInfo::labelWebLinkClick()
{
    openLink(QUrl(u"https://"_s + ui->labelWebLink->text()));
}

void TFormInfo::openLink(const QUrl& url)
{
    bool opened = false;
    {
        // Starting the mail program or the browser may take a moment; the busy cursor goes whatever happens.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        opened = QDesktopServices::openUrl(url);
    }
    // A computer without a mail program or browser set up: the user still learns where to write or look.
    if (!opened) {
        Dialogue::instance().inform(
            url.scheme() == u"mailto"_s
                ? u"Es ist kein Mailprogramm eingerichtet, das die Nachricht öffnen könnte. Bitte schreiben Sie an %1."_s
                      .arg(url.path())
                : u"Es ist kein Browser eingerichtet, der die Seite öffnen könnte: %1"_s.arg(url.toString()));
    }
}
