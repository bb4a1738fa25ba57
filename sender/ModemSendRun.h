#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/SendRecord.h"
#include "sender/SmsLibrary.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One send run through the modem, and the one owner of its state. The text
// and the numbers are taken when the run starts; the numbers then go out in
// list order off the window's thread, each on a lane (a background call of
// its own per modem of the port), each recorded before and after it is
// handed to the library. It reports its progress and its end on the thread
// of the context it was started with.
//
//   Idle -> Running <-> WaitingForModem (the library waits for a modem
//   that went away)
//   Running/WaitingForModem -> Paused (no number starts) -> Running
//   any -> Stopping (the numbers in flight end; a wait for the modem ends
//   at once) -> Idle, with the report
class ModemSendRun
{
public:
    enum class State { Idle, Running, WaitingForModem, Paused, Stopping };

    struct Counts
    {
        int sent = 0;    // the library said 1
        int failed = 0;  // tried, and anything else (an unknown outcome too)
        int notSent = 0; // never handed over: the run stopped first
    };
    struct Progress
    {
        State state = State::Idle;
        qsizetype done = 0; // numbers whose outcome is known
        qsizetype count = 0;
        std::optional<qint64> secondsLeft; // once known
        bool modemGone = false;            // the library gave up waiting for it
    };
    struct Report
    {
        Counts counts;
        bool started = false; // its numbers were recorded: anything was to be sent
        bool stopped = false;
        QString problem; // why the run could not go on (the record could not be written)
    };
    struct Observer
    {
        std::function<void(const Progress &)> progressed;
        std::function<void(const Report &)> finished;
    };

    ModemSendRun(const SmsLibrary &sms, std::vector<platform::BackgroundCalls *> lanes, SendRecord &record);
    // Ends a wait for the modem at once, so that the lanes are not held.
    ~ModemSendRun();
    ModemSendRun(const ModemSendRun &) = delete;
    ModemSendRun &operator=(const ModemSendRun &) = delete;

    // The lanes to send on, one per modem of the port; the first also
    // carries the run's own records. Only while idle.
    void setLanes(std::vector<platform::BackgroundCalls *> lanes);

    void start(QObject *context, const QStringList &numbers, const QString &text, Observer observer);
    // While paused no number starts; the ones in flight end.
    void pause();
    void resume();
    // No number starts any more; the report comes once those in flight
    // have ended.
    void stop();
    // The window goes: a wait for the modem ends at once, and nothing
    // reports any more.
    void abandon();

    State state() const { return m_state; }
    bool active() const { return m_state != State::Idle; }
    Progress progress() const;

private:
    struct Outcome;
    void dispatch();
    void sendOn(std::size_t lane, qsizetype position);
    void numberDone(std::size_t lane, const Outcome &outcome);
    void finish();
    void enter(State state);
    void pollModem();
    void report() const;

    const SmsLibrary &m_sms;
    std::vector<platform::BackgroundCalls *> m_lanes;
    std::vector<bool> m_laneBusy;
    SendRecord &m_record;

    QObject *m_context = nullptr;
    std::shared_ptr<SendRecord::Run> m_run;
    QByteArray m_text;
    qsizetype m_next = 0;
    qsizetype m_done = 0;
    int m_inFlight = 0;
    Counts m_counts;
    State m_state = State::Idle;
    State m_resumeTo = State::Running;
    bool m_modemGone = false;
    QString m_problem;
    QElapsedTimer m_clock;
    QTimer m_modemWatch;
    Observer m_observer;
};
