#pragma once

#include "certificate/LibraryState.h"

#include <QWidget>
#include <memory>

class KzEditGrafphic;
class KzLibraryCertificate;
class PreviewLoader;

namespace Ui {
class TFrameEditGraphic;
}

// The working area of the graphic library window: the category selector with its buttons, the previews of the
// selected category with the graphic buttons, and the certificate panel with the publish button.
class TFrameEditGraphic : public QWidget
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFrameEditGraphic";
    static constexpr QSize PreviewSize {150, 112};

    TFrameEditGraphic(QWidget* owner, KzEditGrafphic& editGraphic);
    ~TFrameEditGraphic() override;

    // Shows the certificate, locks or unlocks editing and clears the picture area.
    void InitFrame();
    // Version, times, state and history of the certificate as they are now, after a save too.
    void ShowCertificate();
    void RefreshCategoryContent();
    void ShowCategoryButtons(bool show);
    // Fills the selector with the categories of the store's main category, none selected, and closes the picture
    // area; their number or -1.
    int InitCategoryList();
    // Lists the previews of the category the control names; only a category selector names one. The picture
    // area is open only while a category is named.
    void LoadCategoryImages(QObject* control);
    void LockEditing();
    void UnlockEditing();

    void ActionAddCategoryExecute();
    void ActionDeleteCategoryExecute();
    void ActionAddGraphicExecute();
    void ActionDeleteGraphicExecute();
    void ActionPublishLibraryExecute();
    void ActionShowChangesExecute();

    bool editingLocked() const { return locked; }
    // Every preview of the last listing is shown (or could not be read).
    bool previewsLoaded() const;

private:
    void comboBoxCategoriesChange();
    void showState(LibraryState state);
    void setEditingEnabled(bool enabled);
    // Shows the changes since the last publication and asks whether to publish them; true without asking when
    // nothing was published yet.
    bool confirmPublication();

    std::unique_ptr<Ui::TFrameEditGraphic> ui;
    KzEditGrafphic& editGraphic;
    KzLibraryCertificate* libraryCertificate = nullptr;
    PreviewLoader* previews;
    bool locked = false;
    int previewsPending = 0;
};
