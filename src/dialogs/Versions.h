#pragma once

#include "archive/ArchiveFinding.h"
#include "core/LibraryVersions.h"

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TFormVersions;
}

// "Ältere Version als Grundlage": the archives of the backup folder, newest first; the picked one becomes the
// content of a new version of the library. Made anew at every opening, so it shows the folder as it is.
class TFormVersions : public QDialog
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormVersions";

    explicit TFormVersions(QWidget* parent = nullptr);
    ~TFormVersions() override;

    // Reads the backup folder and fills the table; the window does so when it is made.
    void loadVersions();
    // Shows what changed between two kept versions, by their archives; the main window sets it, since the change
    // window is not this one's to make. Without it the versions cannot be compared.
    std::function<void(const QString& oneArchive, const QString& otherArchive)> compare;

private:
    void FormCreate();
    void ActionRestoreExecute();
    // Reads every archive of the backup and the approval folder; a damaged version can no longer be picked.
    void ActionCheckExecute();
    void showCheck();
    void tableVersionsSelectionChange();
    // The one version picked; none when none or two are.
    const LibraryVersion* selectedVersion() const;
    QList<int> selectedRows() const;
    void ActionCompareExecute();

    std::unique_ptr<Ui::TFormVersions> ui;
    QList<LibraryVersion> versions;
    // What the last check found in the approval folder, and what it said as a whole; empty before one.
    QList<ArchiveFinding> approvalFindings;
    QString checkSummary;
};
