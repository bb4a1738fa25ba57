#pragma once

#include "platform/core/ContextDelivery.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// What a background call came to: its result, or the failure it threw,
// thrown again by get() where the caller takes it.
template<typename Result> class CallOutcome
{
public:
    CallOutcome(Result value, std::exception_ptr failure) : m_value(std::move(value)), m_failure(std::move(failure)) {}
    const Result &get() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
        return m_value;
    }

private:
    Result m_value;
    std::exception_ptr m_failure;
};

template<> class CallOutcome<void>
{
public:
    explicit CallOutcome(std::exception_ptr failure) : m_failure(std::move(failure)) {}
    void get() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::exception_ptr m_failure;
};

// Runs long calls (a modem send, a gateway request, a picture's decoding)
// on a thread of their own, one at a time in the order they were given.
// The caller does not wait: each call continues with a callback on the
// thread of a context object, once the call has ended. The window's thread
// goes on handling its events meanwhile, and no handler runs inside
// another.
class BackgroundCalls
{
public:
    // The thread starts here, named `name` for debuggers and process lists.
    explicit BackgroundCalls(const QString &name = QStringLiteral("background calls"));
    // Cancels what is queued and running, and waits for the running call to
    // end (a cancelled gateway transfer ends at once; a modem command
    // within its own time limit).
    ~BackgroundCalls();
    BackgroundCalls(const BackgroundCalls &) = delete;
    BackgroundCalls &operator=(const BackgroundCalls &) = delete;

    // Queues `call`; once it has ended, `then` gets its CallOutcome on
    // `context`'s thread (through ContextDelivery), unless the context is
    // gone or the calls were cancelled meanwhile. With a null context nobody
    // waits for the outcome: `then` does not run, and a failure is logged.
    template<typename Call, typename Then> void run(QObject *context, Call call, Then then)
    {
        using Result = std::invoke_result_t<Call>;
        auto pending = std::make_shared<PendingCall>(m_pending);
        auto deliver = [answered = context != nullptr, delivery = ContextDelivery(context), pending, cancelled = m_cancelled,
                        then = std::move(then)](auto outcome, const std::exception_ptr &failure) mutable {
            if (!answered) {
                logUnanswered(failure);
                pending->end();
                return;
            }
            const bool posted =
                delivery.deliver([pending, cancelled, then = std::move(then), outcome = std::move(outcome)]() mutable {
                    // A cancelled call's continuation never runs: what it
                    // would have shown is gone.
                    if (cancelled->load())
                        return;
                    pending->end(); // before `then`, which may look at busy() or throw
                    then(std::move(outcome));
                });
            if (!posted)
                pending->end(); // the context is gone
        };
        post([cancelled = m_cancelled, call = std::move(call), deliver = std::move(deliver)]() mutable {
            if (cancelled->load())
                return;
            std::exception_ptr failure;
            if constexpr (std::is_void_v<Result>) {
                try {
                    call();
                } catch (...) {
                    failure = std::current_exception();
                }
                deliver(CallOutcome<void>(failure), failure);
            } else {
                Result result{};
                try {
                    result = call();
                } catch (...) {
                    failure = std::current_exception();
                }
                deliver(CallOutcome<Result>(std::move(result), failure), failure);
            }
        });
    }

    // Queues `call`, which nobody waits for and which cannot fail (a setting
    // that the calls after it use); not counted by busy().
    template<typename Call> void runUnanswered(Call call)
    {
        post([cancelled = m_cancelled, call = std::move(call)]() mutable {
            if (!cancelled->load())
                call();
        });
    }

    // Runs `call` on the thread after what was queued before it, and waits
    // for it: its result, or its failure thrown here. Made from the thread
    // itself, it runs at once. For another background thread only: the
    // window's thread never waits.
    template<typename Call> std::invoke_result_t<Call> runAndWait(Call call)
    {
        using Result = std::invoke_result_t<Call>;
        if (QThread::currentThread() == &m_thread)
            return call();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
        std::future<Result> done = task->get_future();
        post([task] { (*task)(); });
        return done.get();
    }

    // True from a call's start until it has ended for whoever waits for it:
    // its continuation is about to run, or never will (the context is gone,
    // or there was none and the call has ended). False once cancelled.
    bool busy() const { return !m_cancelled->load() && m_pending->load() > 0; }

    // Ends every call for good: queued ones never run, and no continuation
    // runs any more. A running call sees it through cancelFlag().
    void cancel();
    // Cancels, and waits for the running call to end and the thread with
    // it; what the calls used may go after this. The destructor does it.
    void end();

    // Set once the calls are cancelled; a call that can stop half-way (a
    // gateway transfer, a wait for an answer) looks at it.
    std::shared_ptr<const std::atomic_bool> cancelFlag() const { return m_cancelled; }

private:
    // One call counted by busy(), until end() or its last copy is gone
    // (a queued call cancelled, a continuation dropped with its context):
    // whichever comes first, on whichever thread.
    class PendingCall
    {
    public:
        explicit PendingCall(std::shared_ptr<std::atomic_int> count) : m_count(std::move(count)) { ++*m_count; }
        ~PendingCall() { end(); }
        PendingCall(const PendingCall &) = delete;
        PendingCall &operator=(const PendingCall &) = delete;
        void end()
        {
            if (!m_ended.exchange(true))
                --*m_count;
        }

    private:
        std::shared_ptr<std::atomic_int> m_count;
        std::atomic_bool m_ended{false};
    };

    void post(std::function<void()> job);
    // Logs the failure of a call made without a context, if it failed.
    static void logUnanswered(const std::exception_ptr &failure);

    QThread m_thread;
    QObject *m_worker;
    // Shared with the calls and their continuations, which may end on
    // other threads and after this object.
    std::shared_ptr<std::atomic_int> m_pending = std::make_shared<std::atomic_int>(0);
    std::atomic<bool> m_ended{false}; // read by threads that wait for a call
    std::shared_ptr<std::atomic_bool> m_cancelled = std::make_shared<std::atomic_bool>(false);
};

} // namespace platform
