#include "platform/core/ContextDelivery.h"

#include "platform/core/Failure.h"

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>

#include <mutex>

namespace platform {

// The context while it lives. Its destruction clears `context` (in a
// handler of QObject::destroyed, run by the destroying thread before Qt
// removes the context's posted events); a post holds the mutex, so the
// destruction waits for a post under way, and a post after it finds
// nothing.
struct ContextDelivery::Mailbox
{
    std::mutex mutex;
    QObject *context = nullptr;
    QMetaObject::Connection watch;

    QObject *contextNow()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return context;
    }

    ~Mailbox()
    {
        // The watch of a context that still lives ends with the mailbox;
        // one that has gone took its connections with it.
        if (context)
            QObject::disconnect(watch);
    }
};

namespace {

// Runs the continuation, which comes from outside Qt: "Throwing an
// exception from a slot invoked by Qt's signal-slot connection mechanism
// is considered undefined behaviour, unless it is handled within the slot"
// (https://doc.qt.io/qt-6/exceptionsafety.html). A queued call is such a
// slot. Nobody is left to show the failure, so it is logged.
void runContinuation(const std::function<void()> &continuation)
{
    try {
        continuation();
    } catch (const std::exception &e) {
        qWarning("A background call's continuation failed: %s", qUtf8Printable(failureText(e)));
    } catch (...) {
        qWarning("A background call's continuation failed: an exception of unknown type");
    }
}

} // namespace

ContextDelivery::ContextDelivery(QObject *context)
{
    if (!context)
        return;
    m_mailbox = std::make_shared<Mailbox>();
    m_mailbox->context = context;
    // A weak link: the connection must not keep the mailbox alive, nor
    // touch it once it is gone. Without a receiver object the handler runs
    // on the destroying thread, inside the context's destructor.
    m_mailbox->watch = QObject::connect(context, &QObject::destroyed, [weak = std::weak_ptr<Mailbox>(m_mailbox)] {
        if (const std::shared_ptr<Mailbox> mailbox = weak.lock()) {
            const std::lock_guard<std::mutex> lock(mailbox->mutex);
            mailbox->context = nullptr;
        }
    });
}

bool ContextDelivery::deliver(std::function<void()> continuation) const
{
    if (!m_mailbox)
        return false;
    const std::lock_guard<std::mutex> lock(m_mailbox->mutex);
    if (!m_mailbox->context)
        return false;
    // QMetaObject::invokeMethod with Qt::QueuedConnection posts an event to
    // the context (QCoreApplication::postEvent, thread-safe for a receiver
    // that lives). It lives here: its destruction waits for the mutex.
    QMetaObject::invokeMethod(
        m_mailbox->context,
        [mailbox = m_mailbox, continuation = std::move(continuation)] {
            // On the context's thread: a context that has begun to go (a
            // widget's destructor says so before QObject's removes its
            // events) gets nothing.
            if (mailbox->contextNow())
                runContinuation(continuation);
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace platform
