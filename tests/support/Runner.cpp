// Another run of the tool, without windows, for tests that end it by a real kill. It takes the program folder of
// a test's sandbox, opens the library there and does one thing:
//
//     test_runner <program folder> publish|save|hold|open [--yes] [--stop <path end> [<occurrence>]]
//                 [--write <path in the library> <text>]...
//
// --write: once the library is open, the file is written as an edit would write it, before the action.
// --stop: once the library is open, the run stops for good, saying "stopped", when it is about to put in place,
// replace or remove a file whose path ends so (the given occurrence, the first by default), so that the test can kill
// it at that step.
// hold: says "holding" once the library is open and waits to be killed.
// --yes: answers every question with Ja, and takes over a lock older than a day as the main window does when its user
// agrees.
#include "core/ClassSysEdit.h"
#include "platform/Dialogue.h"
#include "platform/EnvironmentTesting.h"
#include "platform/FileSystem.h"
#include "platform/FileSystemTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class Consenting final : public Dialogue
{
public:
    using Dialogue::message;
    Button message(Kind, const QString&, const QList<Button>& buttons, Button escape) override
    {
        return buttons.contains(Button::Yes) ? Button::Yes : escape;
    }
    QStringList chooseFiles(const FileRequest&, bool) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    std::optional<QString> input(const QString&, const QString&, const QString&) override { return std::nullopt; }
};

[[noreturn]] void waitForTheKill(const char* word)
{
    std::puts(word);
    std::fflush(stdout);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: test_runner <program folder> publish|save|hold|open [--yes] [--stop <path end> [<n>]] "
                   "[--write <path> <text>]...\n",
                   stderr);
        return 2;
    }
    Environment::Testing::setProgramFolder(arguments.at(1));
    const QString action = arguments.at(2);
    Consenting consenting;
    if (arguments.contains(QStringLiteral("--yes"))) {
        Dialogue::install(&consenting);
    }
    const qsizetype stop = arguments.indexOf(QStringLiteral("--stop"));
    const QString stopAt = stop > 0 ? arguments.value(stop + 1) : QString();
    const int occurrence = stop > 0 ? arguments.value(stop + 2, QStringLiteral("1")).toInt() : 0;
    KzSysEdit& sysEdit = KzSysEdit::required();
    if (const auto holder = sysEdit.lockToTakeOver(); holder && arguments.contains(QStringLiteral("--yes"))) {
        sysEdit.agreeToTakeOver(*holder);
    }
    if (sysEdit.GetNameOfLibrary().isEmpty()) {
        return 2;
    }
    for (qsizetype at = arguments.indexOf(QStringLiteral("--write")); at > 0 && at + 2 < arguments.size();
         at = arguments.indexOf(QStringLiteral("--write"), at + 3)) {
        const QString file = sysEdit.getBasicPath() + arguments.at(at + 1);
        if (!FileSystem::forceFolders(QFileInfo(file).absolutePath())) {
            return 2;
        }
        FileSystem::writeFileSafely(file, arguments.at(at + 2).toUtf8());
    }
    // Counted in the action only: what the opening writes (a stat cache that learnt a file) depends on timing.
    int seen = 0;
    FileSystem::Testing::setBeforeChange([&](const QString& path) {
        if (!stopAt.isEmpty() && QDir::fromNativeSeparators(path).endsWith(stopAt) && ++seen == occurrence) {
            waitForTheKill("stopped");
        }
        return true;
    });
    bool done = true;
    if (action == QStringLiteral("publish")) {
        done = sysEdit.PublishLibrary();
    } else if (action == QStringLiteral("save")) {
        done = sysEdit.SaveCertificate() && sysEdit.SaveLibraryArchive();
    } else if (action == QStringLiteral("hold")) {
        waitForTheKill("holding");
    }
    sysEdit.closeLibrary();
    std::puts(done ? "done" : "failed");
    return done ? 0 : 1;
}
