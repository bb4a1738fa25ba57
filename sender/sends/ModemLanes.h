#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/channels/SmsLibrary.h"
#include "sender/record/SendOutcome.h"
#include "sender/record/SendRecord.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class SendClock;
class SendRecordThread;

// The numbers of a modem run dealt out over lanes, one send in flight on
// each: a background call of its own per modem of the port. On its lane a
// number is recorded as sending before it is handed to the library (one
// whose member asked to be left out since the run started is not), and
// with its outcome after: which modem took it, its SIM, and whether that
// SIM handed it to the network. What the run does next, and how many
// numbers may go at a time, is its owner's decision (SendController): the
// lanes only deal when told to.
class ModemLanes
{
public:
    struct Done
    {
        qsizetype position = 0;
        SendOutcome outcome;
        QString problem;       // the record could not be written: nothing more may go out
        bool optedOut = false; // not handed over: its member asked to be left out during the run
        int device = -1;       // the library's number of the modem that took it (-1: not known)
        QString sim;           // that modem's SIM (empty: the port's, where the library does not tell)
        bool handed = false;   // the SIM handed it to the network: it counts for the SIM's budgets
        int refusal = -1;      // the modem's or network's refusal (+CMS/+CME ERROR), -1 none
        qint64 took = 0;       // how long the library took, in milliseconds of the run's clock
    };
    using NumberDone = std::function<void(const Done &)>;

    ModemLanes(const SmsLibrary &sms, SendRecordThread &record, platform::BackgroundCalls &firstLane, SendClock &clock);

    // The lanes to send on, one per modem of the port. Only while no
    // number is in flight.
    void setLanes(std::vector<platform::BackgroundCalls *> lanes);

    // The run to deal out; each number's end comes to `done` on the
    // context's thread.
    void startRun(QObject *context, std::shared_ptr<const SendRecord::Run> run, const QString &text, NumberDone done);
    // Hands up to `most` of the next numbers, in list order (those to go
    // again first), to the lanes that are free; how many.
    int deal(int most);
    // The number goes again (its SIM was refused), before the next of the
    // list.
    void redo(qsizetype position);
    // Nothing more of the run is dealt; what is in flight ends as it will.
    void dealNoMore();
    // The run is over: nothing more is dealt.
    void endRun();

    qsizetype inFlight() const { return m_inFlight; }
    int lanes() const { return static_cast<int>(m_lanes.size()); }
    int freeLanes() const { return lanes() - static_cast<int>(m_inFlight); }
    // Every number of the run was handed to a lane.
    bool allDealt() const { return !m_run || (m_next >= m_run->numbers.size() && m_redo.empty()); }
    qsizetype count() const { return m_run ? m_run->numbers.size() : 0; }

private:
    void sendOn(std::size_t lane, qsizetype position);

    const SmsLibrary &m_sms;
    SendRecordThread &m_record;
    SendClock &m_clock;
    std::vector<platform::BackgroundCalls *> m_lanes;
    std::vector<bool> m_laneBusy;
    QObject *m_context = nullptr;
    std::shared_ptr<const SendRecord::Run> m_run;
    QByteArray m_text;
    NumberDone m_done;
    qsizetype m_next = 0;
    std::deque<qsizetype> m_redo;
    qsizetype m_inFlight = 0;
};
