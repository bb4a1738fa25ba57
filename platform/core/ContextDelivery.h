#pragma once

#include <functional>
#include <memory>

class QObject;

namespace platform {

// Carries one continuation from any thread to the thread of a context
// object, and drops it when the context is destroyed first: the one way by
// which a background call's answer reaches a window or a controller.
//
// A QPointer tested on the sending thread does not do: the context may be
// destroyed on its own thread between the test and the post, and the post
// then reaches freed memory. Here the context's destruction clears the
// mailbox under a mutex, and the continuation is posted under the same
// mutex, so a post either comes before the destruction has begun to clear
// it or not at all. Qt removes what was posted before: "All signals to and
// from the object are automatically disconnected, and any pending posted
// events for the object are removed from the event queue"
// (https://doc.qt.io/qt-6/qobject.html#dtor.QObject). The continuation
// tests the mailbox once more on the receiving thread before it runs.
//
// A handle: copies share one mailbox. Made on any thread while the context
// surely lives (the caller keeps it alive during the call, as with any
// pointer it passes); the context must be destroyed on its own thread, as
// Qt demands of every object.
class ContextDelivery
{
public:
    // Watches `context` from now on. A null context gets nothing.
    explicit ContextDelivery(QObject *context);

    // From any thread: `continuation` runs on the context's thread,
    // unless the context is destroyed before it runs; then it is destroyed
    // unrun (on the context's thread, as the context goes, or here when the
    // context is gone already). Returns false in that last case and with a
    // null context.
    //
    // A continuation that throws is logged (with the failure's text) and
    // ends there: an exception must not cross Qt's event loop.
    bool deliver(std::function<void()> continuation) const;

private:
    struct Mailbox;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace platform
