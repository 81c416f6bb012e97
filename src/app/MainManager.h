#pragma once

#include <QMainWindow>
#include <memory>

class QAbstractButton;
class StartCheck;
class TFormEditGraphic;
class TFormEditMetadata;
class TFormInfo;
class TFormSysEdit;
class TFormVersions;
class QToolButton;

namespace Ui {
class TFormMain;
}

// The launcher: three large buttons and a menu open the program's windows.
class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr char ClassName[] = "TFormMain";

    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // "Bibliothek bearbeiten": a new graphic library window for every opening, shown modally.
    void ActionOpenEditGraphicExecute(QObject* sender);
    // "Stammdatenpflege": a new master-data window for every opening, shown modally.
    void ActionOpenEditMetadataExecute(QObject* sender);
    // A new master-data window, hidden, with the save buttons routed here; the one made at start-up opens the
    // library before the user touches anything.
    TFormEditMetadata* createEditMetadata();
    // Saves certificate and archive as "Übernehmen" does; false, with the reason shown, when nothing or not all
    // was saved.
    bool saveLibrary();
    // What the window left out of a save that went well is told again: a catalogue that may not be written.
    static void tellWhatWasNotSaved(QWidget* window);
    // True once the library is open; otherwise the user is told why and what to do, and false. The library windows
    // open only then: a window without a library shows nothing usable.
    bool libraryReady();
    // "Einstellungen": the one settings dialog of the run, made at its first opening, shown modally.
    void ActionOpenSysEditExecute(QObject* sender);
    // "Ältere Version als Grundlage": a new window of the backup folder's versions for every opening, shown
    // modally.
    void ActionOpenVersionsExecute(QObject* sender);
    // "Info": the one about box of the run, made at its first opening, shown modally.
    void ActionOpenInfoExecute(QObject* sender);
    // At start: where the folders a library needs are not set, the settings come first; then the hidden
    // master-data window opens the library, and the quiet check of its archives begins.
    void openLibraryAtStart();
    void ActionCloseApplicationExecute(QObject* sender);
    // "Speichern": save the library and close the window of the clicked button.
    void ActionSaveArchiveAndCloseExecute(QObject* sender);
    // "Übernehmen": save the library; the window stays open.
    void ActionSaveArchiveExecute(QObject* sender);

    // An editing window's "Speichern" and "Übernehmen" run the two save operations above, and nothing else.
    void attachSaveButtons(QAbstractButton* save, QAbstractButton* transfer);

private:
    void FormCreate();
    void bindLargeButton(QToolButton* button, QAction* action, const QIcon& picture);
    void highlightMenu();

    std::unique_ptr<Ui::TFormMain> ui;
    // Kept after closing until the next opening, as the editing windows are.
    std::unique_ptr<TFormEditGraphic> formEditGraphic;
    std::unique_ptr<TFormEditMetadata> formEditMetadata;
    std::unique_ptr<TFormSysEdit> formSysEdit;
    std::unique_ptr<TFormInfo> formInfo;
    std::unique_ptr<TFormVersions> formVersions;
    // Reads the opened version's archive and the newest published one in the background; editing waits for it.
    std::unique_ptr<StartCheck> startCheck;
};
