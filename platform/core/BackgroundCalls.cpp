#include "platform/core/BackgroundCalls.h"

#include <QEventLoop>
#include <QMutex>
#include <QSemaphore>

#include <exception>
#include <memory>

namespace platform {
namespace {

// What the caller and the background thread share about one call. The
// caller's event loop is reachable only under the lock, and only while the
// caller waits in it.
struct CallState
{
    QMutex lock;
    QEventLoop *loop = nullptr;
    bool done = false;
    std::exception_ptr failure;
    QSemaphore finished;
};

} // namespace

BackgroundCalls::BackgroundCalls() : m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("background calls"));
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

BackgroundCalls::~BackgroundCalls()
{
    m_thread.quit();
    m_thread.wait();
}

void BackgroundCalls::runHere(const std::function<void()> &call, Input input)
{
    const auto state = std::make_shared<CallState>();
    QEventLoop loop;
    state->loop = &loop;
    ++m_waiting;
    QMetaObject::invokeMethod(
        m_worker,
        [state, &call] {
            std::exception_ptr failure;
            try {
                call();
            } catch (...) {
                failure = std::current_exception();
            }
            {
                QMutexLocker locked(&state->lock);
                state->failure = failure;
                state->done = true;
                if (state->loop)
                    QMetaObject::invokeMethod(state->loop, &QEventLoop::quit, Qt::QueuedConnection);
            }
            state->finished.release();
        },
        Qt::QueuedConnection);
    const QEventLoop::ProcessEventsFlags flags =
        input == Input::Held ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents;
    for (;;) {
        {
            QMutexLocker locked(&state->lock);
            if (state->done) {
                state->loop = nullptr;
                break;
            }
        }
        loop.exec(flags);
        // A loop told to end with the application returns at once: wait for
        // the call without spinning.
        state->finished.tryAcquire(1, 20);
    }
    --m_waiting;
    if (state->failure)
        std::rethrow_exception(state->failure);
}

} // namespace platform
