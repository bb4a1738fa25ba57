#include "platform/core/BackgroundCalls.h"

#include "platform/core/Failure.h"

#include <QtGlobal>

namespace platform {

BackgroundCalls::BackgroundCalls(const QString &name) : m_worker(new QObject)
{
    m_thread.setObjectName(name);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

BackgroundCalls::~BackgroundCalls()
{
    end();
}

void BackgroundCalls::end()
{
    cancel();
    m_ended = true;
    m_thread.quit();
    m_thread.wait();
}

void BackgroundCalls::cancel()
{
    // Queued calls end as the thread drops them, and continuations as
    // they find the flag: the count runs down by itself, and busy() says
    // false meanwhile.
    m_cancelled->store(true);
}

void BackgroundCalls::logUnanswered(const std::exception_ptr &failure)
{
    // Nobody waits for the outcome (a journal write that the run goes on
    // without): the log is the one place where its failure shows.
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qWarning("A background call without a context failed: %s", qUtf8Printable(failureText(e)));
    } catch (...) {
        qWarning("A background call without a context failed: an exception of unknown type");
    }
}

void BackgroundCalls::post(std::function<void()> job)
{
    if (m_ended)
        return; // the thread is gone, and its worker with it
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

} // namespace platform
