#include "sender/sends/ModemInbox.h"

#include "sender/record/SendRecordThread.h"

#include <QByteArray>

namespace {

constexpr int kBeatMilliseconds = 500;
// While items come (a run that sends), they are asked for more often: the
// library lets go of an item in the modem's store only once it is kept,
// so the sooner it is kept, the less of the store it holds.
constexpr int kQuickBeatMilliseconds = 100;
// Numbers whose report is overdue are settled this often.
constexpr int kSettleMilliseconds = 60 * 1000;
// An item's text is at most some 700 bytes; one that claims more is taken
// with a buffer of its size, up to this.
constexpr int kMaxItemBytes = 64 * 1024;

} // namespace

ModemInbox::ModemInbox(const SmsLibrary &sms, SendRecordThread &record, QObject *context)
    : m_sms(sms)
    , m_record(record)
    , m_context(context)
{
    m_beat.setInterval(kBeatMilliseconds);
    QObject::connect(&m_beat, &QTimer::timeout, [this] { takeNow(); });
    m_settle.setInterval(kSettleMilliseconds);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { settleOverdue(); });
}

void ModemInbox::start()
{
    if (!m_sms.Sms_Received)
        return;
    m_beat.start();
    // The connect read the modems' stores: the first takes bring what
    // waited there, reports that came while the program was closed too.
    m_settle.stop();
    m_settleOnceDrained = true;
    m_started.start();
}

void ModemInbox::stop()
{
    m_beat.stop();
    m_settle.stop();
    m_settleOnceDrained = false;
}

void ModemInbox::settleOverdue()
{
    m_record.request(
        m_context, [](SendRecord &record) { return record.settleUnreported(); }, [](const platform::CallOutcome<int> &) {});
}

void ModemInbox::drained()
{
    if (!m_settleOnceDrained || m_started.elapsed() < m_firstSettleMs)
        return;
    m_settleOnceDrained = false;
    settleOverdue();
    m_settle.start();
}

QList<ReceivedItem> ModemInbox::takeBatch(bool *drained)
{
    QList<ReceivedItem> batch;
    QByteArray buffer(4096, '\0');
    *drained = false;
    while (batch.size() < kBatch) {
        int length = m_sms.Sms_Received(buffer.data(), static_cast<int>(buffer.size()));
        if (length < 0 && -length <= kMaxItemBytes) {
            buffer.resize(-length);
            length = m_sms.Sms_Received(buffer.data(), static_cast<int>(buffer.size()));
        }
        if (length <= 0) {
            *drained = true;
            break;
        }
        if (const std::optional<ReceivedItem> item = ReceivedItem::parse(buffer.left(length)))
            batch << *item;
    }
    return batch;
}

void ModemInbox::takeNow()
{
    // One batch at a time: the next waits until this one is kept.
    if (m_inFlight || !m_sms.Sms_Received)
        return;
    bool empty = false;
    const QList<ReceivedItem> batch = takeBatch(&empty);
    const int beat = batch.isEmpty() ? kBeatMilliseconds : kQuickBeatMilliseconds;
    if (m_beat.interval() != beat)
        m_beat.setInterval(beat);
    if (batch.isEmpty()) {
        if (empty)
            drained();
        return;
    }
    m_inFlight = true;
    m_record.request(
        m_context, [batch](SendRecord &record) { return record.keep(batch); },
        [this, empty](const platform::CallOutcome<SendRecord::Kept> &outcome) {
            m_inFlight = false;
            try {
                const SendRecord::Kept &kept = outcome.get();
                // In the journal: the modems may let go of them.
                if (m_sms.Sms_Kept) {
                    for (const int id : kept.items)
                        m_sms.Sms_Kept(id);
                }
                if (m_kept)
                    m_kept(kept);
                if (empty)
                    drained();
            } catch (const std::exception &e) {
                // Not kept: the modems keep them, and the next connect
                // gives them again.
                qWarning("sms: what the modem received could not be kept: %s", e.what());
            }
        });
}
