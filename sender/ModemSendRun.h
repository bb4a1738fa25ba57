#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/SmsLibrary.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

class SendLog;

// One send run through the modem. The text and the numbers are taken when
// the run starts; the numbers then go out one at a time off the window's
// thread, each recorded in the send log. The run reports each number as it
// goes out and its counts at the end, on the thread of the context it was
// started with, and it can be stopped between two numbers.
class ModemSendRun
{
public:
    struct Counts
    {
        int sent = 0;
        int failed = 0;
    };
    // `number` of `count` (from 1) is about to go out.
    using Progress = std::function<void(qsizetype number, qsizetype count)>;
    using Finished = std::function<void(const Counts &)>;

    ModemSendRun(const SmsLibrary &sms, platform::BackgroundCalls &calls, SendLog &log);

    // The items of a number list as a run takes them: everything before
    // each ASCII comma, and what follows the last one unless it is empty.
    static QStringList numberItems(const QString &numbers);

    void start(QObject *context, const QString &numbers, const QString &text, Progress progress, Finished finished);
    // No number goes out after the one under way.
    void stop() { m_stopRequested = true; }
    bool running() const { return m_running; }

private:
    void sendNext();

    const SmsLibrary &m_sms;
    platform::BackgroundCalls &m_calls;
    SendLog &m_log;

    QObject *m_context = nullptr;
    QStringList m_items;
    QByteArray m_text;
    qsizetype m_next = 0;
    Counts m_counts;
    bool m_running = false;
    bool m_stopRequested = false;
    Progress m_progress;
    Finished m_finished;
};
