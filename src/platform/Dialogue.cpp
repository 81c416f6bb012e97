#include "Dialogue.h"

#include <QDebug>

namespace {

// Before a window exists (or in a program without one) nothing may block on the user.
class ConsoleDialogue final : public Dialogue
{
public:
    Button message(Kind, const QString& text, const QList<Button>& buttons) override
    {
        qWarning().noquote() << text;
        return buttons.contains(Button::No) ? Button::No : buttons.value(0, Button::Ok);
    }
    QStringList chooseFiles(const FileRequest&, bool) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    std::optional<QString> input(const QString&, const QString&, const QString&) override { return std::nullopt; }
};

Dialogue* installed = nullptr;

} // namespace

Dialogue& Dialogue::instance()
{
    static ConsoleDialogue console;
    return installed ? *installed : console;
}

void Dialogue::install(Dialogue* dialogue)
{
    installed = dialogue;
}
