#include "ScriptedDialogue.h"

#include <QTest>

namespace {

const char* whatName(int what)
{
    static const char* names[] = {"message box", "file chooser", "folder chooser", "input box"};
    return names[what];
}

void fail(const QString& text)
{
    QTest::qFail(text.toUtf8().constData(), __FILE__, __LINE__);
}

} // namespace

ScriptedDialogue::ScriptedDialogue()
{
    Dialogue::install(this);
}

ScriptedDialogue::~ScriptedDialogue()
{
    Dialogue::install(nullptr);
}

ScriptedDialogue& ScriptedDialogue::expectMessage(Kind kind, const QString& text, Button answer)
{
    expectations.push_back({What::Message, kind, text, answer, false, {}, {}});
    return *this;
}

ScriptedDialogue& ScriptedDialogue::expectEscape(Kind kind, const QString& text)
{
    expectations.push_back({What::Message, kind, text, Button::Ok, true, {}, {}});
    return *this;
}

ScriptedDialogue& ScriptedDialogue::expectQuestion(const QString& text, bool yes)
{
    return expectMessage(Kind::Warning, text, yes ? Button::Yes : Button::No);
}

ScriptedDialogue& ScriptedDialogue::expectAnswers(const QStringList& answers)
{
    for (const QString& answer : answers) {
        if (answer == QStringLiteral("Escape")) {
            expectEscape(Kind::Warning, QString());
        } else {
            expectQuestion(QString(), answer == QStringLiteral("Ja"));
        }
    }
    return *this;
}

ScriptedDialogue& ScriptedDialogue::expectFiles(const QStringList& chosen)
{
    expectations.push_back({What::Files, Kind::Warning, {}, Button::Ok, false, chosen, {}});
    return *this;
}

ScriptedDialogue& ScriptedDialogue::expectFolder(const QString& chosen)
{
    expectations.push_back({What::Folder, Kind::Warning, {}, Button::Ok, false, {chosen}, {}});
    return *this;
}

ScriptedDialogue& ScriptedDialogue::expectInput(const std::optional<QString>& typed)
{
    expectations.push_back({What::Input, Kind::Warning, {}, Button::Ok, false, {}, typed});
    return *this;
}

QStringList ScriptedDialogue::shownTexts() const
{
    QStringList texts;
    for (const Shown& shown : shownSoFar) {
        texts.append(shown.text);
    }
    return texts;
}

QString ScriptedDialogue::pending() const
{
    QStringList descriptions;
    for (const Expected& expected : expectations) {
        descriptions.append(QString::fromUtf8(whatName(int(expected.what))) + QStringLiteral(" ") + expected.text);
    }
    return descriptions.join(QStringLiteral("; "));
}

bool ScriptedDialogue::take(What what, const QString& shownText, Expected& expected)
{
    if (expectations.empty()) {
        fail(QStringLiteral("unexpected %1: \"%2\"").arg(QString::fromUtf8(whatName(int(what))), shownText));
        return false;
    }
    expected = expectations.front();
    expectations.pop_front();
    if (expected.what != what) {
        fail(QStringLiteral("expected a %1, got a %2: \"%3\"")
                 .arg(QString::fromUtf8(whatName(int(expected.what))), QString::fromUtf8(whatName(int(what))),
                      shownText));
        return false;
    }
    return true;
}

Dialogue::Button ScriptedDialogue::message(Kind kind, const QString& text, const QList<Button>& buttons, Button escape)
{
    shownSoFar.append({kind, text, buttons, escape});
    Expected expected;
    if (!take(What::Message, text, expected)) {
        return escape;
    }
    if (expected.escape) {
        expected.answer = escape;
    }
    if (expected.kind != kind || (!expected.text.isNull() && expected.text != text)) {
        fail(QStringLiteral("expected message (kind %1) \"%2\", got (kind %3) \"%4\"")
                 .arg(int(expected.kind))
                 .arg(expected.text)
                 .arg(int(kind))
                 .arg(text));
    }
    if (!buttons.contains(expected.answer)) {
        fail(QStringLiteral("the answer is not one of the buttons of \"%1\"").arg(text));
    }
    return expected.answer;
}

QStringList ScriptedDialogue::chooseFiles(const FileRequest& request, bool)
{
    fileRequests.append(request);
    Expected expected;
    return take(What::Files, request.caption, expected) ? expected.files : QStringList();
}

QString ScriptedDialogue::chooseFolder(const QString& caption, const QString&)
{
    folderCaptions.append(caption);
    Expected expected;
    return take(What::Folder, caption, expected) ? expected.files.value(0) : QString();
}

std::optional<QString> ScriptedDialogue::input(const QString&, const QString& prompt, const QString& value)
{
    inputPrompts.append(prompt);
    inputValues.append(value);
    Expected expected;
    return take(What::Input, prompt, expected) ? expected.typed : std::nullopt;
}
