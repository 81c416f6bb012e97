#include "Application.h"

#include "VersionInfo.h"
#include "platform/HandlerGuard.h"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QString::fromUtf8(VersionInfo::ProductName));
    setApplicationVersion(QString::fromUtf8(VersionInfo::ProductVersion));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    HandlerGuard::run([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
