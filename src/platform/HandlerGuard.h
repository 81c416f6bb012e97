#pragma once

#include <exception>
#include <functional>
#include <type_traits>

// Nothing thrown in a handler may cross the Qt event loop, which would end the program. The guard shows what
// escapes as the toolkit's default handler does, in a message box, and the program runs on.
namespace HandlerGuard {

void run(const std::function<void()>& handler);
void show(const std::exception& e);
// For thrown objects that are no exception: an empty message, shown the same way.
void showUnknown();

// Wraps a slot for connect(): guard([this] { ActionOpenInfoExecute(); }).
template<typename Handler> auto guard(Handler handler)
{
    return [handler](auto&&... args) {
        run([&] {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>) {
                handler(args...);
            } else {
                handler(); // a handler may ignore the signal's arguments
            }
        });
    };
}

} // namespace HandlerGuard
