#pragma once

#include <QDialog>
#include <memory>

class KzEditGrafphic;
class TFrameEditGraphic;
class QPushButton;

namespace Ui {
class TFormEditGraphic;
}

// The modal window in which the graphic library is edited: one page per main category, the one category
// editor frame on the active page, and "Abbrechen", "Übernehmen" and "Speichern" at the bottom. It saves
// nothing itself; the main window routes the two save buttons to its save operations.
class TFormEditGraphic : public QDialog
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormEditGraphic";

    explicit TFormEditGraphic(QWidget* parent = nullptr);
    ~TFormEditGraphic() override;

    QPushButton* buttonSave() const;
    QPushButton* buttonTransfer() const;
    TFrameEditGraphic* frame() const { return frameEditGraphic.get(); }

    void AdvOfficePagerMainCategorysChange(QObject* sender);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void buttonCancelClick();
    void placeFrame(QWidget* page);

    std::unique_ptr<Ui::TFormEditGraphic> ui;
    std::unique_ptr<KzEditGrafphic> editGraphic;
    std::unique_ptr<TFrameEditGraphic> frameEditGraphic;
    QString approvalPath;
    QString backupPath;
    QString workingPath;
    bool shown = false;
};
