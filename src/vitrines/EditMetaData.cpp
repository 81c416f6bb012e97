#include "EditMetaData.h"

#include "ClassEditMetaData.h"
#include "ClassVitrineData.h"
#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/HandlerGuard.h"
#include "platform/Numbers.h"
#include "platform/widgets/ActionButton.h"
#include "platform/widgets/Windows7Style.h"
#include "ui_EditMetaData.h"

#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <array>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

namespace {

// The list's second text, drawn at the right end of an entry: "inaktiv" for inactive types.
constexpr int InfoTextRole = Qt::UserRole + 1;

class InfoTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QString info = index.data(InfoTextRole).toString();
        if (info.isEmpty()) {
            return;
        }
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(option.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, info);
        painter->restore();
    }
};

struct PickerColor
{
    const char16_t* name;
    quint32 value; // 0x00BBGGRR, as the catalogue stores colours
};

// The marker colours on offer: the standard colours but white.
constexpr std::array<PickerColor, 15> PickerColors {{
    {u"Schwarz", 0x000000},
    {u"Kastanienbraun", 0x000080},
    {u"Grün", 0x008000},
    {u"Oliv", 0x008080},
    {u"Marineblau", 0x800000},
    {u"Purpur", 0x800080},
    {u"Petrol", 0x808000},
    {u"Grau", 0x808080},
    {u"Silber", 0xC0C0C0},
    {u"Rot", 0x0000FF},
    {u"Hellgrün", 0x00FF00},
    {u"Gelb", 0x00FFFF},
    {u"Blau", 0xFF0000},
    {u"Magenta", 0xFF00FF},
    {u"Cyan", 0xFFFF00},
}};

QColor toQColor(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QIcon swatch(quint32 value)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(toQColor(value));
    QPainter painter(&pixmap);
    painter.setPen(Qt::darkGray);
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

// Fills a choice list and selects the entry with that text, else the first.
void fillChoices(QComboBox* box, const QStringList& choices, const QString& wanted)
{
    box->clear();
    box->addItems(choices);
    const int found = box->findText(wanted);
    box->setCurrentIndex(found >= 0 ? found : (choices.isEmpty() ? -1 : 0));
}

} // namespace

TFormEditMetadata::TFormEditMetadata(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFormEditMetadata>())
{
    ui->setupUi(this);
    FormCreate();
    ActionButton::bind(ui->buttonAddCategory, ui->ActionAddVitrine);
    ActionButton::bind(ui->buttonDeleteCategory, ui->ActionDeleteVitrine);
    connect(ui->ActionAddVitrine, &QAction::triggered, this, guard([this] { ActionAddVitrineExecute(); }));
    connect(ui->ActionDeleteVitrine, &QAction::triggered, this, guard([this] { ActionDeleteVitrineExecute(); }));
    connect(ui->listBoxVitrines, &QListWidget::currentRowChanged, this,
            guard([this](int row) { listBoxVitrinesItemClick(row); }));
    connect(ui->comboBoxVitrineWidth, &QComboBox::currentIndexChanged, this,
            guard([this] { comboBoxVitrineWidthChange(); }));
    connect(ui->comboBoxVitrineHight, &QComboBox::currentIndexChanged, this,
            guard([this] { comboBoxVitrineHightChange(); }));
    connect(ui->comboBoxVitrineStyle, &QComboBox::currentIndexChanged, this,
            guard([this] { comboBoxVitrineStyleChange(); }));
    connect(ui->comboBoxBackLit, &QComboBox::currentIndexChanged, this, guard([this] { comboBoxBackLitChange(); }));
    connect(ui->spinEditLineWidth, &QSpinBox::valueChanged, this, guard([this] { spinEditLineWidthChange(); }));
    connect(ui->colorPickerPositionColor, &QComboBox::currentIndexChanged, this,
            guard([this] { colorPickerPositionColorSelect(); }));
    connect(ui->checkBoxActive, &QCheckBox::clicked, this, guard([this] { checkBoxActiveClick(); }));
    connect(ui->buttonCancel, &QPushButton::clicked, this, guard([this] { buttonCancelClick(); }));
    // The record must be in the catalogue before the main window packs the library: entering a save button
    // writes it, and so does pressing one that already has the focus.
    for (QPushButton* button : {ui->buttonTransfer, ui->buttonSave}) {
        button->installEventFilter(this);
        connect(button, &QPushButton::pressed, this, guard([this] { saveLocalData(); }));
    }
}

TFormEditMetadata::~TFormEditMetadata() = default;

QPushButton* TFormEditMetadata::buttonSave() const
{
    return ui->buttonSave;
}

QPushButton* TFormEditMetadata::buttonTransfer() const
{
    return ui->buttonTransfer;
}

void TFormEditMetadata::FormCreate()
{
    metaData = std::make_unique<KzClassEditMetaData>();
    Windows7Style::applyToWindow(this);
    setFixedSize(size());
    ui->listBoxVitrines->setItemDelegate(new InfoTextDelegate(ui->listBoxVitrines));
    for (const PickerColor& color : PickerColors) {
        ui->colorPickerPositionColor->addItem(swatch(color.value), QString::fromUtf16(color.name), color.value);
    }
    showColor(0x0000FF);
    metaData->getDimensionsOfWidth1050();
    metaData->getDimensionsOfWidth1065();
}

void TFormEditMetadata::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!shown && !event->spontaneous()) {
        shown = true;
        HandlerGuard::run([this] { FormShow(); });
    }
}

bool TFormEditMetadata::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == ui->buttonTransfer || watched == ui->buttonSave)) {
        HandlerGuard::run([this] { saveLocalData(); });
    }
    return QDialog::eventFilter(watched, event);
}

void TFormEditMetadata::FormShow()
{
    // A catalogue in an encoding the planner reads otherwise than meant is shown as read, and never written.
    catalogueFault = metaData->catalogueFault();
    refreshVitrineList();
    // A library another run edits is only shown here: nothing to change, nothing to save.
    const KzSysEdit* sysEdit = KzSysEdit::getInstance();
    const bool readOnly = sysEdit && sysEdit->isReadOnly();
    if (readOnly || !catalogueFault.isEmpty()) {
        for (QWidget* control : std::initializer_list<QWidget*> {
                 ui->buttonAddCategory, ui->buttonDeleteCategory, ui->checkBoxActive, ui->comboBoxVitrineWidth,
                 ui->comboBoxVitrineHight, ui->comboBoxVitrineStyle, ui->comboBoxBackLit, ui->spinEditLineWidth,
                 ui->colorPickerPositionColor}) {
            control->setEnabled(false);
        }
    }
    if (readOnly) {
        ui->buttonTransfer->setEnabled(false);
        ui->buttonSave->setEnabled(false);
    }
    if (const QStringList faults = metaData->encodingFaults(); !faults.isEmpty()) {
        Dialogue::instance().warn(u"Die Stammdaten können nicht richtig gelesen werden%1.\r\n%2"_s.arg(
            catalogueFault.isEmpty() ? QString() : u"; der Vitrinen-Katalog wird nicht geändert"_s,
            faults.join(u"\r\n"_s)));
    }
}

void TFormEditMetadata::refreshVitrineList()
{
    fillVitrineList();
    {
        const QSignalBlocker blocker(ui->listBoxVitrines);
        ui->listBoxVitrines->setCurrentRow(0);
    }
    listBoxVitrinesItemClick(ui->listBoxVitrines->currentRow());
}

void TFormEditMetadata::fillVitrineList()
{
    const QSignalBlocker blocker(ui->listBoxVitrines);
    ui->listBoxVitrines->clear();
    // Active types first, each group in catalogue order; an index written by hand with other numbers still
    // lists every type it names.
    const auto addGroup = [this](const QStringList& lines, const QString& info) {
        for (const QString& line : lines) {
            const QString name = line.mid(line.indexOf(u'=') + 1);
            if (!name.trimmed().isEmpty()) {
                auto* item = new QListWidgetItem(name, ui->listBoxVitrines);
                item->setData(InfoTextRole, info);
            }
        }
    };
    addGroup(metaData->getActiveVitrineTyps(), QString());
    addGroup(metaData->getInactiveVitrineTyps(), u"inaktiv"_s);
    ui->buttonDeleteCategory->setEnabled(ui->listBoxVitrines->count() > 0);
    ui->listBoxVitrines->viewport()->update();
}

void TFormEditMetadata::saveCurrent()
{
    const KzSysEdit* sysEdit = KzSysEdit::getInstance();
    if (currentVitrine && !(sysEdit && sysEdit->isReadOnly()) && catalogueFault.isEmpty()) {
        const Reporting::Watch watch;
        if (metaData->SaveVitrineType(*currentVitrine)) {
            storedVitrine = *currentVitrine;
        } else {
            watch.tellUser(u"Der Vitrinen-Typ [%1] konnte nicht gespeichert werden."_s.arg(currentVitrine->name));
        }
    }
}

void TFormEditMetadata::listBoxVitrinesItemClick(int index)
{
    if (index < 0) {
        return;
    }
    saveCurrent();
    setVitrineDataOnForm(index);
}

void TFormEditMetadata::setVitrineDataOnForm(int index)
{
    try {
        const QListWidgetItem* item = ui->listBoxVitrines->item(index);
        if (!item) {
            return;
        }
        currentVitrine = metaData->GetVitrineTypData(item->text());
        storedVitrine.reset();
        if (!currentVitrine) {
            return;
        }
        storedVitrine = *currentVitrine;
        KzClassVitrineData& record = *currentVitrine;
        // Showing a record changes the controls, never the record.
        const QSignalBlocker blockActive(ui->checkBoxActive);
        const QSignalBlocker blockWidth(ui->comboBoxVitrineWidth);
        const QSignalBlocker blockHeight(ui->comboBoxVitrineHight);
        const QSignalBlocker blockStyle(ui->comboBoxVitrineStyle);
        const QSignalBlocker blockBackLit(ui->comboBoxBackLit);
        const QSignalBlocker blockLineWidth(ui->spinEditLineWidth);
        const QSignalBlocker blockColor(ui->colorPickerPositionColor);
        ui->checkBoxActive->setChecked(record.active);
        fillChoices(ui->comboBoxVitrineWidth, record.GetDimensionsOfPrintWidth(), record.getPrintWidthText());
        const QString width = QString::number(Numbers::toInt(ui->comboBoxVitrineWidth->currentText()));
        fillChoices(ui->comboBoxVitrineHight, record.GetDimensionsOfPrintHeight(width), record.getPrintHeightText());
        showMaxTrainCount(metaData->GetMaxTrainCountFromHightAndWidth(record.printHeight, record.printWidth));
        ui->comboBoxVitrineStyle->setCurrentIndex(ui->comboBoxVitrineStyle->findText(record.getVitrineStyleName()));
        ui->comboBoxBackLit->setCurrentIndex(record.illuminated ? 1 : 0);
        // The spin edit offers 1 to 4; a 5 from the catalogue is shown and kept.
        ui->spinEditLineWidth->setMaximum(std::max(4, record.positionLineWidth));
        ui->spinEditLineWidth->setValue(record.positionLineWidth);
        showColor(record.positionLineColor);
    } catch (const std::exception& e) {
        KZ_REPORT(e);
    }
}

void TFormEditMetadata::showColor(quint32 color)
{
    const QSignalBlocker blocker(ui->colorPickerPositionColor);
    QComboBox* picker = ui->colorPickerPositionColor;
    while (picker->count() > int(PickerColors.size())) {
        picker->removeItem(picker->count() - 1);
    }
    int found = picker->findData(color);
    if (found < 0) {
        // A colour from outside the picker's choice stays visible as it is stored.
        picker->addItem(swatch(color), KzClassVitrineData::colorToText(color), color);
        found = picker->count() - 1;
    }
    picker->setCurrentIndex(found);
}

void TFormEditMetadata::showMaxTrainCount(int count)
{
    ui->labelTrainMaxCount->setText(QString::number(count));
}

void TFormEditMetadata::comboBoxVitrineWidthChange()
{
    if (!currentVitrine) {
        return;
    }
    currentVitrine->SetPrintWidth(Numbers::toInt(ui->comboBoxVitrineWidth->currentText()));
    {
        // The heights are offered for the reference width; the record keeps its height until one is chosen.
        const QSignalBlocker blocker(ui->comboBoxVitrineHight);
        fillChoices(
            ui->comboBoxVitrineHight,
            currentVitrine->GetDimensionsOfPrintHeight(QString::number(KzClassVitrineData::getReferenceWidth())),
            QString());
    }
    showMaxTrainCount(currentVitrine->getPrintMaxTrainCount());
}

void TFormEditMetadata::comboBoxVitrineHightChange()
{
    if (!currentVitrine) {
        return;
    }
    currentVitrine->SetPrintHeight(Numbers::toInt(ui->comboBoxVitrineHight->currentText()));
    showMaxTrainCount(currentVitrine->getPrintMaxTrainCount());
}

void TFormEditMetadata::comboBoxVitrineStyleChange()
{
    if (currentVitrine) {
        currentVitrine->SetVitrineStyle(ui->comboBoxVitrineStyle->currentText());
    }
}

void TFormEditMetadata::comboBoxBackLitChange()
{
    if (currentVitrine) {
        currentVitrine->SetIlluminated(ui->comboBoxBackLit->currentText().toLower() != u"ohne beleuchtung"_s);
    }
}

void TFormEditMetadata::spinEditLineWidthChange()
{
    if (currentVitrine) {
        currentVitrine->SetPositionLineWidth(ui->spinEditLineWidth->value());
    }
}

void TFormEditMetadata::colorPickerPositionColorSelect()
{
    if (!currentVitrine) {
        return;
    }
    // Black is refused with a warning; the picker then shows the colour the record kept.
    if (!currentVitrine->SetPositionLineColor(ui->colorPickerPositionColor->currentData().toUInt())) {
        showColor(currentVitrine->positionLineColor);
    }
}

void TFormEditMetadata::checkBoxActiveClick()
{
    if (!currentVitrine) {
        return;
    }
    saveCurrent();
    currentVitrine->SetActive(ui->checkBoxActive->isChecked());
}

void TFormEditMetadata::saveLocalData()
{
    saveCurrent();
}

void TFormEditMetadata::ActionAddVitrineExecute()
{
    saveCurrent();
    const std::optional<QString> typed
        = Dialogue::instance().input(u"Neuen Vitrinen-Typ anlegen"_s, u"Name des Vitrinen-Typs:"_s, QString());
    if (!typed) {
        return;
    }
    const Reporting::Watch watch;
    if (!metaData->AddVitrineType(*typed)) {
        watch.tellUser(u"Der Vitrinen-Typ [%1] konnte nicht angelegt werden."_s.arg(typed->trimmed()));
        return;
    }
    const QString caption = typed->trimmed();
    int row = -1;
    {
        const QSignalBlocker blocker(ui->listBoxVitrines);
        ui->listBoxVitrines->addItem(caption);
        currentVitrine = metaData->GetVitrineTypData(caption);
        const QList<QListWidgetItem*> found = ui->listBoxVitrines->findItems(caption, Qt::MatchExactly);
        row = found.isEmpty() ? -1 : ui->listBoxVitrines->row(found.first());
        ui->listBoxVitrines->setCurrentRow(row);
    }
    ui->buttonDeleteCategory->setEnabled(true);
    // Saves the new type with every default and shows it.
    listBoxVitrinesItemClick(row);
}

void TFormEditMetadata::ActionDeleteVitrineExecute()
{
    const QListWidgetItem* item = ui->listBoxVitrines->currentItem();
    if (!item) {
        return;
    }
    const QString name = item->text();
    // Deactivating removes the type's section with all its settings: the user decides.
    if (!Dialogue::instance().ask(
            u"Der Vitrinen-Typ \"%1\" wird entfernt, seine Einstellungen werden gelöscht. Fortfahren?"_s.arg(name))) {
        return;
    }
    metaData->DeleteVitrineType(name);
    currentVitrine.reset();
    refreshVitrineList();
}

void TFormEditMetadata::buttonCancelClick()
{
    // The record shown is not saved; types left earlier are in the catalogue already.
    discarding = true;
    close();
    discarding = false;
}

void TFormEditMetadata::reject()
{
    HandlerGuard::run([this] {
        const bool changed = currentVitrine && storedVitrine && !currentVitrine->storesAs(*storedVitrine);
        if (changed && !discarding
            && Dialogue::instance().ask(u"Der Vitrinen-Typ „%1“ wurde geändert. Sollen die Änderungen übernommen "
                                        "werden?"_s.arg(currentVitrine->name),
                                        Dialogue::Button::Yes)) {
            saveCurrent();
        }
    });
    QDialog::reject();
}
