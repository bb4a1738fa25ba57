#pragma once

#include "sender/SendRecord.h"
#include "sender/SmsLibrary.h"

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
class ModemInbox
{
public:
    ModemInbox(const SmsLibrary &sms, SendRecordThread &record, QObject *context);

    // Asks the library on a beat from now on, or no more.
    void start();
    void stop();
    // Asks now (and tells `kept` as each batch is in the journal).
    void takeNow();

    // What a batch changed, on the context's thread.
    void setKept(std::function<void(const SendRecord::Kept &)> kept) { m_kept = std::move(kept); }

    // At most this many items go into the journal in one batch.
    static constexpr int kBatch = 500;

private:
    QList<ReceivedItem> takeBatch();

    const SmsLibrary &m_sms;
    SendRecordThread &m_record;
    QObject *m_context;
    QTimer m_beat;
    QTimer m_settle;
    bool m_inFlight = false; // a batch waits for the journal
    std::function<void(const SendRecord::Kept &)> m_kept;
};
