#pragma once

#include <QDialog>
#include <memory>

class QLineEdit;

namespace Ui {
class TFormSysEdit;
}

// The modal window "Einstellungen": the four folders and the start value of the version numbers, loaded anew at
// every showing and saved with "Übernehmen" or "Speichern", and the imports of the lookup tables and the global
// settings file into the library.
class TFormSysEdit : public QDialog
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormSysEdit";

    explicit TFormSysEdit(QWidget* parent = nullptr);
    ~TFormSysEdit() override;

    // Names the folders that must be set before a library can be opened; empty hides the note.
    void showMissingFolders(const QStringList& folders);

    // The confirmation text of an import button, line by line.
    static QStringList confirmationLines(const QString& button);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void ActionSaveExecute();
    void ActionTransferExecute();
    void ActionCancelExecute();
    // False, with the reason shown and nothing saved, when a typed folder cannot serve.
    bool saveSettings();
    QString foldersFault() const;
    void browse(QLineEdit* edit, const QString& caption);
    void runImport(const QString& button, const QString& proposedName, bool globalIni);

    std::unique_ptr<Ui::TFormSysEdit> ui;
};
