#include "Versions.h"

#include "archive/ClassMainManager.h"
#include "certificate/ClassCertificateData.h"
#include "core/ClassSysEdit.h"
#include "errors/Reporting.h"
#include "platform/Dialogue.h"
#include "platform/HandlerGuard.h"
#include "platform/widgets/Windows7Style.h"
#include "ui_Versions.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>

using HandlerGuard::guard;
using namespace Qt::Literals::StringLiterals;

namespace {

enum Column { VersionColumn, StateColumn, CreatedColumn, ModifiedColumn, HistoryColumn, SizeColumn, CheckColumn };

QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    return item;
}

// In German whatever translations are installed: the toolkit's own size texts would say "bytes".
QString sizeText(qint64 bytes)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes < 1024) {
        return u"%1 Byte"_s.arg(bytes);
    }
    if (bytes < 1024 * 1024) {
        return u"%1 KB"_s.arg(german.toString(double(bytes) / 1024, 'f', 1));
    }
    return u"%1 MB"_s.arg(german.toString(double(bytes) / (1024 * 1024), 'f', 1));
}

} // namespace

TFormVersions::TFormVersions(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TFormVersions>())
{
    ui->setupUi(this);
    FormCreate();
    connect(ui->buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->buttonRestore, &QPushButton::clicked, this, guard([this] { ActionRestoreExecute(); }));
    connect(ui->buttonCheck, &QPushButton::clicked, this, guard([this] { ActionCheckExecute(); }));
    connect(ui->buttonCompare, &QPushButton::clicked, this, guard([this] { ActionCompareExecute(); }));
    connect(ui->tableVersions, &QTableWidget::itemSelectionChanged, this,
            guard([this] { tableVersionsSelectionChange(); }));
    connect(ui->tableVersions, &QTableWidget::itemDoubleClicked, this, guard([this] {
                if (ui->buttonRestore->isEnabled()) {
                    ActionRestoreExecute();
                }
            }));
}

TFormVersions::~TFormVersions() = default;

void TFormVersions::FormCreate()
{
    Windows7Style::applyToWindow(this);
    ui->tableVersions->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->labelFailure->hide();
    ui->labelCheck->hide();
    loadVersions();
}

void TFormVersions::loadVersions()
{
    const Reporting::Watch watch;
    versions = KzSysEdit::required().GetLibraryVersions();
    approvalFindings.clear();
    checkSummary.clear();
    ui->labelFailure->setText(watch.failure().isEmpty()
                                  ? QString()
                                  : u"Die Versionen können nicht angezeigt werden: %1"_s.arg(watch.failure()));
    ui->labelFailure->setVisible(!watch.failure().isEmpty());

    QTableWidget* table = ui->tableVersions;
    table->clearContents();
    table->setRowCount(int(versions.size()));
    for (int row = 0; row < versions.size(); ++row) {
        const LibraryVersion& version = versions[row];
        const auto right = Qt::AlignRight | Qt::AlignVCenter;
        table->setItem(row, VersionColumn, cell(version.version));
        table->setItem(row, StateColumn,
                       cell(version.restorable() ? KzCertificateData::stateText(version.state)
                                                 : u"Nicht verwendbar: %1"_s.arg(version.failure)));
        table->setItem(row, CreatedColumn, cell(version.created));
        table->setItem(row, ModifiedColumn, cell(version.modified));
        table->setItem(row, HistoryColumn,
                       cell(version.restorable() ? QString::number(version.historyEntries) : QString(), right));
        table->setItem(row, SizeColumn, cell(sizeText(version.size), right));
        table->setItem(row, CheckColumn, cell(QString()));
    }
    if (!versions.isEmpty()) {
        table->selectRow(0);
    }
    tableVersionsSelectionChange();
}

QList<int> TFormVersions::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : ui->tableVersions->selectionModel()->selectedRows()) {
        if (index.row() < versions.size()) {
            rows << index.row();
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

const LibraryVersion* TFormVersions::selectedVersion() const
{
    const QList<int> rows = selectedRows();
    return rows.size() == 1 ? &versions[rows.first()] : nullptr;
}

void TFormVersions::ActionCompareExecute()
{
    const QList<int> rows = selectedRows();
    if (rows.size() != 2 || !compare) {
        return;
    }
    compare(versions[rows[0]].archive, versions[rows[1]].archive);
}

void TFormVersions::tableVersionsSelectionChange()
{
    const LibraryVersion* version = selectedVersion();
    ui->buttonRestore->setEnabled(version && version->restorable());
    ui->buttonCompare->setEnabled(compare && selectedRows().size() == 2);
    showCheck();
}

void TFormVersions::ActionCheckExecute()
{
    KzSysEdit& sysEdit = KzSysEdit::required();
    QStringList archives;
    for (const LibraryVersion& version : std::as_const(versions)) {
        archives << version.archive;
    }
    const Reporting::Watch watch;
    const QStringList approval = sysEdit.GetApprovalArchives();
    archives << approval;
    const QList<ArchiveFinding> findings = KzMain::required().CheckArchives(archives);
    if (!watch.failure().isEmpty()) {
        watch.tellUser(u"Die Archive konnten nicht geprüft werden."_s);
        return;
    }
    approvalFindings.clear();
    int newestSound = -1; // a row; the versions are listed newest first
    for (const ArchiveFinding& finding : findings) {
        if (approval.contains(finding.archive)) {
            approvalFindings << finding;
            continue;
        }
        for (int row = 0; row < versions.size(); ++row) {
            if (versions[row].archive == finding.archive) {
                versions[row].damage = finding.text();
                QTableWidgetItem* item = cell(finding.sound() ? u"in Ordnung"_s : u"beschädigt"_s);
                item->setToolTip(versions[row].damage);
                if (!finding.sound()) {
                    item->setForeground(QColor(170, 0, 0));
                }
                ui->tableVersions->setItem(row, CheckColumn, item);
                if (finding.sound() && (newestSound < 0 || row < newestSound)) {
                    newestSound = row;
                }
            }
        }
    }
    // The backup folder's versions and the planners' copies are counted apart: the list shows only the first.
    int backupChecked = 0;
    int backupDamaged = 0;
    for (const ArchiveFinding& finding : findings) {
        if (!approval.contains(finding.archive)) {
            ++backupChecked;
            backupDamaged += finding.sound() ? 0 : 1;
        }
    }
    QStringList summary;
    const QString counted
        = u"Sicherungsverzeichnis: %1 von %2 Archiven geprüft, %3 davon beschädigt."_s.arg(backupChecked)
              .arg(versions.size())
              .arg(backupDamaged);
    summary << (findings.size() < archives.size() ? u"Die Prüfung wurde abgebrochen. "_s + counted : counted);
    const QString own = sysEdit.hasLibrary() ? sysEdit.getLibraryArchive() : QString();
    for (const ArchiveFinding& finding : findings) {
        if (!finding.sound() && finding.archive == own) {
            summary
                << u"Das Archiv der Version %1, die gerade bearbeitet wird, ist beschädigt; die nächste Speicherung "
                   "schreibt es aus dem Arbeitsverzeichnis neu."_s.arg(sysEdit.GetNameOfLibrary());
        }
    }
    if (backupDamaged > 0) {
        summary << (newestSound < 0
                        ? u"Keine geprüfte Version ist unbeschädigt."_s
                        : u"Die neueste unbeschädigte Version ist %1; sie kann als Grundlage übernommen werden."_s.arg(
                            versions[newestSound].version));
    }
    for (const ArchiveFinding& finding : std::as_const(approvalFindings)) {
        summary << (finding.sound()
                        ? u"Freigabeverzeichnis: %1 ist in Ordnung."_s.arg(QFileInfo(finding.archive).fileName())
                        : u"Freigabeverzeichnis: %1 ist beschädigt; die nächste Veröffentlichung schreibt die Kopie "
                          "für die Planer neu.\r\n%2"_s.arg(QFileInfo(finding.archive).fileName(), finding.text()));
    }
    checkSummary = summary.join(u"\r\n"_s);
    tableVersionsSelectionChange();
}

// The summary of the last check, and what is damaged in the version picked.
void TFormVersions::showCheck()
{
    QString text = checkSummary;
    if (const LibraryVersion* version = selectedVersion(); version && !version->damage.isEmpty()) {
        text += u"\r\n\r\nBeschädigt in Version %1:\r\n%2"_s.arg(version->version, version->damage);
    }
    ui->labelCheck->setText(text);
    ui->labelCheck->setVisible(!text.isEmpty());
}

void TFormVersions::ActionRestoreExecute()
{
    const LibraryVersion* picked = selectedVersion();
    if (!picked || !picked->restorable()) {
        return;
    }
    KzSysEdit& sysEdit = KzSysEdit::required();
    // A new version is made in the library of the run: without one, nothing is made.
    if (const QString refusal = sysEdit.libraryRefusal(); !refusal.isEmpty()) {
        Dialogue::instance().warn(refusal);
        return;
    }
    const QString current = sysEdit.GetNameOfLibrary();
    if (!Dialogue::instance().ask(
            u"Die Version %1 wird Grundlage einer neuen Version.\r\nDie Version %2, die gerade bearbeitet wird, "
            "bleibt so, wie sie zuletzt gespeichert wurde; Änderungen, die nicht gespeichert sind, gehen verloren."
            "\r\n\r\nFortfahren?"_s.arg(picked->version, current))) {
        return;
    }
    const QString source = picked->version;
    const Reporting::Watch watch;
    if (!sysEdit.RestoreVersion(picked->archive)) {
        const QString failed = u"Die Version %1 konnte nicht als Grundlage übernommen werden."_s.arg(source);
        if (!watch.tellUser(failed)) {
            Dialogue::instance().warn(failed);
        }
        loadVersions();
        return;
    }
    Dialogue::instance().inform(u"Die Version %1 ist angelegt und gespeichert, mit dem Inhalt der Version %2."_s.arg(
        sysEdit.GetNameOfLibrary(), source));
    accept();
}
