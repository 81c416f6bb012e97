#include "Dialogue.h"

#include <QDebug>

namespace {

// Before a window exists (or in a program without one) nothing may block on the user.
class ConsoleDialogue final : public Dialogue
{
public:
    using Dialogue::message;
    // Nobody is there to answer: the answer that loses nothing.
    Button message(Kind, const QString& text, const QList<Button>&, Button escape) override
    {
        qWarning().noquote() << text;
        return escape;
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
