#pragma once

#include "sender/record/SendRecord.h"
#include "sender/channels/SmsLibrary.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class SendRecordThread;

// What the modems received, taken into the journal: the library's items
// (status reports, messages) are asked for on a beat while the modem is
// connected (a quicker one while they come), kept in the journal on its
// thread, and only then given back to the library, which lets the modems'
// stores go of them. So a program that ends in between loses nothing (the
// modem still holds it) and records nothing twice (the journal knows it).
//
// Numbers whose report is overdue (72 hours) are settled so only once what
// the modems held at the connect is in the journal: a report may have
// waited there while the program was closed. The library reads the stores
// at the connect and hands what it read over on its own rounds after it
// (and reads the whole stores every minute), so the first settling waits
// for a take that finds nothing, a minute after the connect at the least.
class ModemInbox
{
public:
    ModemInbox(const SmsLibrary &sms, SendRecordThread &record, QObject *context);

    // Asks the library on a beat from now on (after a connect), or no more.
    void start();
    void stop();
    // Asks now (and tells `kept` as each batch is in the journal).
    void takeNow();

    // What a batch changed, on the context's thread.
    void setKept(std::function<void(const SendRecord::Kept &)> kept) { m_kept = std::move(kept); }

    // At most this many items go into the journal in one batch.
    static constexpr int kBatch = 500;
    // How long after start() overdue numbers are settled first.
    static constexpr int kFirstSettleMilliseconds = 60 * 1000;
    void setFirstSettleForTesting(int milliseconds) { m_firstSettleMs = milliseconds; }

private:
    // `drained`: the library had nothing more.
    QList<ReceivedItem> takeBatch(bool *drained);
    // What the library had is in the journal: overdue numbers are settled
    // from now on.
    void drained();
    void settleOverdue();

    const SmsLibrary &m_sms;
    SendRecordThread &m_record;
    QObject *m_context;
    QTimer m_beat;
    QTimer m_settle;
    bool m_inFlight = false;          // a batch waits for the journal
    bool m_settleOnceDrained = false; // since start(): the first drain settles
    QElapsedTimer m_started;
    int m_firstSettleMs = kFirstSettleMilliseconds;
    std::function<void(const SendRecord::Kept &)> m_kept;
};
