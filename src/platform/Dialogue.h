#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Everything the program asks or tells the user goes through here, so that the layers below the windows
// need no widget and tests can answer in their place. The windows install the Qt implementation.
class Dialogue
{
public:
    enum class Kind { Warning, Information, Error };
    enum class Button { Yes, No, Ok, Cancel };

    // A file chooser's request: caption, start folder, Qt name filters ("Bilder (*.jpg *.bmp)") and the file name
    // proposed in that folder, if any.
    struct FileRequest
    {
        QString caption;
        QString folder;
        QStringList filters;
        QString fileName;
    };

    virtual ~Dialogue() = default;

    // A message box of the kind with the buttons; returns the button pressed. Escape and the window's close button
    // answer `escape`, which must be the answer that loses nothing.
    virtual Button message(Kind kind, const QString& text, const QList<Button>& buttons, Button escape) = 0;
    // Escape answers as the safe button does: No, else the only one.
    Button message(Kind kind, const QString& text, const QList<Button>& buttons)
    {
        return message(kind, text, buttons, buttons.contains(Button::No) ? Button::No : buttons.value(0, Button::Ok));
    }
    // Empty when the user cancels.
    virtual QStringList chooseFiles(const FileRequest& request, bool several) = 0;
    virtual QString chooseFolder(const QString& caption, const QString& folder) = 0;
    // Nothing when the user cancels.
    virtual std::optional<QString> input(const QString& caption, const QString& prompt, const QString& value) = 0;

    // A question is a warning with Yes and No; only Yes counts as consent. Escape answers No, or Yes where Yes is the
    // answer that loses nothing (keeping work).
    bool ask(const QString& text, Button escape = Button::No)
    {
        return message(Kind::Warning, text, {Button::Yes, Button::No}, escape) == Button::Yes;
    }
    void warn(const QString& text) { message(Kind::Warning, text, {Button::Ok}); }
    void inform(const QString& text) { message(Kind::Information, text, {Button::Ok}); }
    void showError(const QString& text) { message(Kind::Error, text, {Button::Ok}); }
    QString chooseFile(const FileRequest& request)
    {
        const QStringList files = chooseFiles(request, false);
        return files.isEmpty() ? QString() : files.first();
    }

    // The installed dialogue; without one, every message is written to the console and answered with No.
    static Dialogue& instance();
    // Does not take ownership; nullptr restores the console fallback.
    static void install(Dialogue* dialogue);
};
