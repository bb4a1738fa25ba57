#include "sender/MemberListImport.h"

#include "platform/core/Failure.h"
#include "sender/UntSmsControl.h"

#include <QThread>

MemberListImport::MemberListImport(QObject *parent) : QObject(parent) {}

MemberListImport::~MemberListImport()
{
    if (m_thread)
        m_thread->wait();
}

void MemberListImport::start(const QString &workbookPath, std::function<void(const Outcome &)> done)
{
    if (m_thread)
        m_thread->wait(); // one import at a time
    m_running = true;
    m_thread.reset(QThread::create([this, workbookPath, done = std::move(done)] {
        Outcome outcome;
        try {
            LoadMemberNumbers(true, workbookPath, outcome.numbers);
        } catch (const std::exception &e) {
            outcome.problem = platform::failureText(e);
        } catch (...) {
            outcome.problem = QStringLiteral("未知错误");
        }
        // Posted to this object: dropped with it when the window is gone
        // first (its destructor waits for this thread, so it is alive here).
        QMetaObject::invokeMethod(
            this,
            [this, outcome, done] {
                m_running = false;
                done(outcome);
            },
            Qt::QueuedConnection);
    }));
    m_thread->setObjectName(QStringLiteral("member import"));
    m_thread->start();
}
