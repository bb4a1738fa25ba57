#include "sender/ModemSendRun.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "sender/ModemLink.h"
#include "sender/SendLog.h"

namespace {

// What the library answered for one number.
struct SendResult
{
    int result = 0;
    QString reason;
};

} // namespace

ModemSendRun::ModemSendRun(const SmsLibrary &sms, platform::BackgroundCalls &calls, SendLog &log)
    : m_sms(sms)
    , m_calls(calls)
    , m_log(log)
{}

QStringList ModemSendRun::numberItems(const QString &numbers)
{
    QStringList items = numbers.split(QLatin1Char(','));
    if (items.constLast().isEmpty())
        items.removeLast();
    return items;
}

void ModemSendRun::start(QObject *context, const QString &numbers, const QString &text, Progress progress, Finished finished)
{
    m_context = context;
    m_items = numberItems(numbers);
    m_text = platform::ansi::fromUnicode(text);
    m_next = 0;
    m_counts = Counts();
    m_running = true;
    m_stopRequested = false;
    m_progress = std::move(progress);
    m_finished = std::move(finished);
    sendNext();
}

void ModemSendRun::sendNext()
{
    if (m_stopRequested || m_next >= m_items.size()) {
        m_running = false;
        m_finished(m_counts);
        return;
    }
    const QString number = m_items.at(m_next++);
    m_progress(m_next, m_items.size());
    const SmsLibrary *sms = &m_sms;
    m_calls.run(
        m_context,
        [sms, number, text = m_text] {
            const QByteArray to = platform::ansi::fromUnicode(number);
            SendResult sent;
            sent.result = sms->Sms_Send(to.constData(), text.constData());
            if (sent.result != 1)
                sent.reason = lastLibraryError(*sms);
            return sent;
        },
        [this, number](const platform::CallOutcome<SendResult> &outcome) {
            SendResult sent;
            try {
                sent = outcome.get();
            } catch (const std::exception &e) {
                // One number's failure; the run goes on.
                sent = SendResult{0, platform::failureText(e)};
            } catch (...) {
                sent = SendResult{0, QString()};
            }
            if (sent.result == 1) {
                ++m_counts.sent;
                m_log.record(kModemChannel, number, QStringLiteral("已发送"));
            } else {
                ++m_counts.failed;
                m_log.record(kModemChannel, number,
                             QStringLiteral("失败 (%1)").arg(sent.result)
                                 + (sent.reason.isEmpty() ? QString() : QStringLiteral(": ") + sent.reason));
            }
            sendNext();
        });
}
