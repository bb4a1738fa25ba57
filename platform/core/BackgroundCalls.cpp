#include "platform/core/BackgroundCalls.h"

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
    m_cancelled->store(true);
    m_pending = 0;
}

void BackgroundCalls::post(std::function<void()> job)
{
    if (m_ended)
        return; // the thread is gone, and its worker with it
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

} // namespace platform
