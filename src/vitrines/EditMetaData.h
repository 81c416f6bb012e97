#pragma once

#include "ClassVitrineData.h"

#include <QDialog>
#include <memory>
#include <optional>

class KzClassEditMetaData;
class QPushButton;

namespace Ui {
class TFormEditMetadata;
}

// The modal window "Stammdatenpflege": the display-case types of the library on the left, the settings of the
// selected one on the right. The record shown is written to the catalogue whenever the user leaves it, adds a
// type or enters one of the two save buttons; packing the library is the main window's work, which it routes
// to "Speichern" and "Übernehmen".
class TFormEditMetadata : public QDialog
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormEditMetadata";

    explicit TFormEditMetadata(QWidget* parent = nullptr);
    ~TFormEditMetadata() override;

    QPushButton* buttonSave() const;
    QPushButton* buttonTransfer() const;
    // Why the catalogue is left as it is (read in an encoding the planner reads otherwise); empty when it is not.
    const QString& catalogueRefusal() const { return catalogueFault; }
    // The record shown, or nullptr before the first and after a removal.
    const KzClassVitrineData* current() const { return currentVitrine.get(); }

    // Escape and the window's close button keep a change of the type shown, when the user wants it; only
    // "Abbrechen" drops it without a question.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void refreshVitrineList();
    void fillVitrineList();
    void setVitrineDataOnForm(int index);
    void showColor(quint32 color);
    void showMaxTrainCount(int count);
    void saveCurrent();

    void listBoxVitrinesItemClick(int index);
    void ActionAddVitrineExecute();
    void ActionDeleteVitrineExecute();
    void comboBoxVitrineWidthChange();
    void comboBoxVitrineHightChange();
    void comboBoxVitrineStyleChange();
    void comboBoxBackLitChange();
    void spinEditLineWidthChange();
    void colorPickerPositionColorSelect();
    void checkBoxActiveClick();
    void saveLocalData();
    void buttonCancelClick();

    std::unique_ptr<Ui::TFormEditMetadata> ui;
    std::unique_ptr<KzClassEditMetaData> metaData;
    std::unique_ptr<KzClassVitrineData> currentVitrine;
    // The record shown as the catalogue holds it, to tell a change.
    std::optional<KzClassVitrineData> storedVitrine;
    bool discarding = false;
    bool shown = false;
    // Why the catalogue may not be written; empty while it may.
    QString catalogueFault;
};
