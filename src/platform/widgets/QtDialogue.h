#pragma once

#include "platform/Dialogue.h"

class QFileDialog;

// The dialogue with real windows: message boxes, file choosers and the input box, with German buttons.
class QtDialogue final : public Dialogue
{
public:
    using Dialogue::message;
    Button message(Kind kind, const QString& text, const QList<Button>& buttons, Button escape) override;
    QStringList chooseFiles(const FileRequest& request, bool several) override;
    QString chooseFolder(const QString& caption, const QString& folder) override;
    std::optional<QString> input(const QString& caption, const QString& prompt, const QString& value) override;

    static QString buttonText(Button button);

private:
    static void addPreview(QFileDialog& dialog);
    static void fitColumns(QFileDialog& dialog);
};
