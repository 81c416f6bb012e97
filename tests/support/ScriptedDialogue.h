#pragma once

#include "platform/Dialogue.h"

#include <QList>
#include <deque>

// The test's stand-in for the user: installs itself, answers each dialogue from a queue of expectations in
// order, records everything shown, and fails the running test when a dialogue comes that nobody expected.
class ScriptedDialogue final : public Dialogue
{
public:
    struct Shown
    {
        Kind kind;
        QString text;
        QList<Button> buttons;
        // What Escape and the close button answer.
        Button escape;
    };

    ScriptedDialogue();
    ~ScriptedDialogue() override;

    // A message box of this kind and text (a null text matches any), answered with the button.
    ScriptedDialogue& expectMessage(Kind kind, const QString& text, Button answer = Button::Ok);
    ScriptedDialogue& expectQuestion(const QString& text, bool yes);
    // A message box of this kind and text that the user dismisses with Escape.
    ScriptedDialogue& expectEscape(Kind kind, const QString& text);
    // Questions of any text, answered in turn: "Ja", "Nein" or "Escape".
    ScriptedDialogue& expectAnswers(const QStringList& answers);
    ScriptedDialogue& expectFiles(const QStringList& chosen);
    ScriptedDialogue& expectFolder(const QString& chosen);
    ScriptedDialogue& expectInput(const std::optional<QString>& typed);

    const QList<Shown>& shown() const { return shownSoFar; }
    QStringList shownTexts() const;
    // True when every expected dialogue came.
    bool done() const { return expectations.empty(); }
    QString pending() const;

    using Dialogue::message;
    Button message(Kind kind, const QString& text, const QList<Button>& buttons, Button escape) override;
    QStringList chooseFiles(const FileRequest& request, bool several) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;
    std::optional<QString> input(const QString& caption, const QString& prompt, const QString& value) override;

    QList<FileRequest> fileRequests;
    QStringList folderCaptions;
    QStringList inputPrompts;
    // What each input box showed in its field at the start.
    QStringList inputValues;

private:
    enum class What { Message, Files, Folder, Input };
    struct Expected
    {
        What what;
        Kind kind = Kind::Warning;
        QString text;
        Button answer = Button::Ok;
        bool escape = false;
        QStringList files;
        std::optional<QString> typed;
    };

    bool take(What what, const QString& shownText, Expected& expected);

    std::deque<Expected> expectations;
    QList<Shown> shownSoFar;
};
