#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <type_traits>

namespace platform {

// Runs long calls (a modem send, a gateway request) on a thread of their
// own, one at a time in the order they were given, while the calling
// user-interface thread goes on handling its events: the window keeps
// painting and the desktop never sees a program that does not respond.
// A call's failure is thrown again in the caller's thread.
class BackgroundCalls
{
public:
    // Held: keyboard and mouse input waits until the call has ended (the
    // window takes no input meanwhile). Handled: input is handled during the
    // call, so the operator can act (handlers must expect that).
    enum class Input { Held, Handled };

    BackgroundCalls();
    ~BackgroundCalls();
    BackgroundCalls(const BackgroundCalls &) = delete;
    BackgroundCalls &operator=(const BackgroundCalls &) = delete;

    template<typename Call> auto run(Call call, Input input) -> std::invoke_result_t<Call>
    {
        using Result = std::invoke_result_t<Call>;
        if constexpr (std::is_void_v<Result>) {
            runHere(std::function<void()>(std::move(call)), input);
        } else {
            Result result{};
            runHere([&] { result = call(); }, input);
            return result;
        }
    }

    // True while a call runs (the caller waits for it).
    bool busy() const { return m_waiting > 0; }

private:
    void runHere(const std::function<void()> &call, Input input);

    QThread m_thread;
    QObject *m_worker;
    int m_waiting = 0;
};

} // namespace platform
