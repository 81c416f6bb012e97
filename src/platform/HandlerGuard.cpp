#include "HandlerGuard.h"

#include "Dialogue.h"
#include "Exception.h"

namespace {

// The toolkit's default handler ends a message with a full stop unless it ends in one or in punctuation.
QString displayText(QString message)
{
    if (!message.isEmpty() && message.back() > u'.') {
        message += u'.';
    }
    return message;
}

} // namespace

namespace HandlerGuard {

void run(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        show(e);
    } catch (...) {
        showUnknown();
    }
}

void show(const std::exception& e)
{
    try {
        Dialogue::instance().showError(displayText(Zla::Exception::messageOf(e)));
    } catch (...) {
        // Showing must not throw in turn: there is nothing left to show it with.
    }
}

void showUnknown()
{
    show(Zla::Exception(QString()));
}

} // namespace HandlerGuard
