#pragma once

#include "sender/channels/CredentialRounds.h"
#include "sender/record/SendRecord.h"
#include "sender/sends/LaneGate.h"
#include "sender/sends/ModemLanes.h"
#include "sender/sends/RunPacer.h"
#include "sender/sends/SendClock.h"
#include "sender/sends/SendRequest.h"
#include "sender/sends/SendTexts.h"
#include "sender/sends/SimLedger.h"
#include "sender/sends/WebSend.h"
#include "sender/settings/SendLimits.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class GatewayExchange;
class ModemLink;
class SendRecordThread;

// The one owner of every send of the window, on both channels: the modem
// run and the web send, each a lane with a state of its own, and the
// window's wish to close. Every change of state goes through one
// transition function, which refuses what may not happen in a state. It
// asks the operator and tells them through the view it is given (the
// window's boxes, answered later), and never waits for anything.
//
// A lane's life:
//
//   Idle -> Checking (the journal is asked what the numbers had)
//        -> Asking (the operator is asked) -> Starting (the run's numbers
//           go into the journal, the numbers taken meanwhile left out)
//        -> Running <-> Paused (the close question is open: no number starts)
//           Running <-> Waiting (no SIM may send now: its budgets, the
//           sending hours, or a card the network bars; nothing in flight)
//           Waiting <-> Paused
//        -> Stopping (the numbers in flight end) -> Finishing (the run's
//           record is closed) -> Reporting (its summary is shown) -> Idle
//
// The web send asks (Asking) also when the gateway wants a user name and
// password, and reports without finishing: its one call ends it.
//
// A modem run keeps every SIM within its budgets and the sending hours
// (RunPacer): a modem whose SIM may not send now is held (LaneGate), the
// others go on; when none may, the run waits, and goes on by itself at the
// moment one may again. A card the network bars (CardBarring) is set aside
// for the day, and its numbers go to the others.
class SendController
{
public:
    enum class Lane { Modem, Web };
    enum class State { Idle, Checking, Asking, Starting, Running, Waiting, Paused, Stopping, Finishing, Reporting };
    enum class Event {
        Send,     // the operator pressed send
        Earlier,  // the journal found numbers that had the text: ask
        Go,       // nothing to ask, or the operator chose which numbers
        Cancel,   // the operator chose nothing, or nothing can start
        Begun,    // the run's numbers are recorded
        Drained,  // every number has its outcome (or none may start any more)
        Pause,    // the close question is asked
        Resume,   // it was declined
        Stop,     // no number may start any more
        Closed,   // the run's record is closed
        Replied,  // the gateway call ended
        AskAgain, // the gateway wants credentials
        Given,    // the operator gave them
        Reported, // the operator closed the summary
        Abandon,  // the window goes: nothing more is shown
        Wait,     // no SIM may send now, and nothing is in flight
        Wake,     // one may again
        // The window's wish to close.
        WantClose, // the operator closes the window
        Confirm,   // and confirms the stop of the run
        Decline,   // or declines it
        Grant,     // the runs are over: the window goes
    };
    // The window's wish to close, during a run.
    enum class CloseWish {
        None,
        Asked,    // the stop question is open
        Pending,  // asked for while a run starts: asked once it runs
        AfterRun, // confirmed: once every lane is idle, the window goes
    };

    // The operator's answer to the question before a text goes to numbers
    // that may have it.
    enum class Choice { Rest, All, None };
    using Credentials = CredentialRounds::Credentials;

    // How the window asks and tells; each continuation is called once the
    // operator has answered (or closed the box).
    struct View
    {
        std::function<void(const SendTexts::Guard &, std::function<void(Choice)>)> askWhichNumbers;
        std::function<void(std::function<void(bool stop)>)> askToStop;
        CredentialRounds::Ask askCredentials;
        std::function<void(const QString &text, std::function<void()>)> inform;      // the information box
        std::function<void(const QString &text, std::function<void()>)> warn;        // the error box
        std::function<void(const QString &text, std::function<void(bool yes)>)> ask; // a question: 是, 否
        // How far the modem run is (progress()).
        std::function<void()> progressed;
        // A lane's state changed: the controls that start or change a call.
        std::function<void()> changed;
        // A modem run ended; `stopped` when it was stopped.
        std::function<void(bool stopped)> modemRunEnded;
        // The gateway answered a web send, and its box is closed.
        std::function<void()> webSendAnswered;
        // The window may close now, as asked before.
        std::function<void()> closeWindow;
    };

    SendController(const SmsLibrary &sms, ModemLink &modem, platform::BackgroundCalls &modemLane, GatewayExchange &gateway,
                   SendRecordThread &record, QObject *context, View view, SendClock &clock = sendClock());
    ~SendController();
    SendController(const SendController &) = delete;
    SendController &operator=(const SendController &) = delete;

    // The lanes the modem run sends on, one per device of the port.
    void setModemLanes(std::vector<platform::BackgroundCalls *> lanes);
    // The SIMs' budgets and the sending hours, as read at the show; until
    // then there are none.
    void setLimits(const SendLimits &limits) { m_limits = limits; }
    const SendLimits &limits() const { return m_limits; }
    // After a connect: a modem run that was closed while it waited (for a
    // budget or the sending hours) is offered, once; with 是 its numbers
    // not sent go, as a run of their own, under the same budgets, and
    // `resumed` is told its text.
    void offerUnfinished(std::function<void(const QString &text)> resumed);

    // A send through the modem: the refusal to show ("短信内容不能大于70!",
    // "请先连接!"), or empty once it is under way.
    QString sendViaModem(const SendRequest &request);
    // A send through the gateway with the account of the web tab: the
    // refusal to show, or empty once it is under way.
    struct Account
    {
        QString url;
        QString uid;
        QString pwd;
    };
    QString sendViaWeb(const SendRequest &request, const Account &account);

    // The window is asked to close. True when it may close now; else it
    // closes once closeWindow() is called, or stays (the operator declined
    // to stop the run).
    bool mayClose();
    // The window goes: waits for the modem end at once, nothing is shown
    // any more, and a gateway transfer under way ends (its numbers unknown).
    void abandon();

    State state(Lane lane) const { return lane == Lane::Modem ? m_modem.state : m_web.state; }
    bool idle(Lane lane) const { return state(lane) == State::Idle; }
    bool busy() const { return !idle(Lane::Modem) || !idle(Lane::Web); }
    CloseWish closeRequest() const { return m_close; }
    // The last modem run started (0: none yet); its reports keep coming.
    qint64 lastModemRun() const { return m_lastModemRun; }
    void setLastModemRun(qint64 run) { m_lastModemRun = run; }

    // How far the modem run is.
    struct Progress
    {
        qsizetype done = 0; // numbers whose outcome is known
        qsizetype count = 0;
        std::optional<qint64> secondsLeft; // once known
        qsizetype inFlight = 0;
        // While it waits: why, and until when.
        RunPacer::Why why = RunPacer::Why::None;
        qint64 until = 0;
        // When it will be done, where that is after the sending hours open
        // now end (or they are closed).
        std::optional<qint64> end;
        qint64 now = 0; // the clock of the run
    };
    Progress progress() const;

    // The transition table: the state a lane goes to on an event, nullopt
    // when the event may not happen then; and where the window's wish to
    // close goes, with the modem lane in `modem`.
    static std::optional<State> next(Lane lane, State state, Event event);
    static std::optional<CloseWish> next(CloseWish close, Event event, State modem);

private:
    struct ModemRun
    {
        State state = State::Idle;
        SendRequest request;
        std::shared_ptr<const SendRecord::Run> run;
        SendTexts::Counts counts;
        qsizetype done = 0;
        QString problem; // why the run could not go on
        bool stopped = false;
        // The library gave up on the modem: the numbers not dealt yet end
        // as this, together.
        std::optional<SendOutcome> rest;
        QElapsedTimer clock;
        // Why it waits, until when; whether it waited at all.
        RunPacer::Why why = RunPacer::Why::None;
        qint64 until = 0;
        bool waited = false;
        // The numbers sent again on another SIM (once each).
        QSet<qsizetype> requeued;
        // The library's time per send, measured.
        qint64 tookSum = 0;
        qint64 tookCount = 0;
        // The estimate of its end, and when it was made.
        std::optional<qint64> end;
        qint64 estimatedAt = 0;
    };
    // Each SIM as the runs of this program met it.
    struct Sim
    {
        qint64 pauseUntil = 0;
        int barredInARow = 0;             // its sends refused so in a row
        QList<qsizetype> barredPositions; // their numbers, in this run
        qint64 setAsideUntil = 0;         // the network bars it: nothing until then
    };
    struct WebRun
    {
        State state = State::Idle;
        SendRequest request;
        Account account;
        std::shared_ptr<const SendRecord::Run> run;
        CredentialRounds credentials;
    };

    // The one place a lane's state, or the close wish, changes: false when
    // the event may not happen now (the caller then does nothing).
    bool step(Lane lane, Event event);
    bool step(Event closeEvent);

    void check(Lane lane, const SendRequest &request);
    void checked(Lane lane, const SendRecord::Earlier &earlier);
    void startRun(Lane lane, SendJournal::Take take);
    void failBefore(Lane lane, const QString &why);

    void modemBegun(std::shared_ptr<const SendRecord::Run> run, const QList<SendJournal::Handed> &handed);
    // The plan for now, the holds set by it, and as many numbers dealt as
    // it allows; waits when none may go.
    void deal();
    std::vector<RunPacer::Device> paceDevices() const;
    void waitFor(const RunPacer::Plan &plan);
    void wakeUp();
    void setAside(const QString &sim, int device);
    void sendAgain(qsizetype position);
    void estimate(bool now);
    void numberDone(const ModemLanes::Done &done);
    void dealOrFinish();
    void finishModemRun();
    void reportModemRun(int notSent);
    void reportProgress();
    void askToStop();
    void stopModemRun();

    void beginWeb(const SendRequest &request, const Account &account);
    void webBegun(std::shared_ptr<const SendRecord::Run> run);
    void callGateway(bool again);
    void webReplied(const WebSend::Reply &reply);
    void webReported(bool answered);
    // The web send's box, with the line of numbers left out at their wish.
    QString withOptedOut(const QString &text) const;

    void idleAgain();

    const SmsLibrary &m_sms;
    SendClock &m_clock;
    ModemLink &m_link;
    GatewayExchange &m_gateway;
    SendRecordThread &m_record;
    QObject *m_context;
    View m_view;
    ModemLanes m_lanes;
    WebSend m_webSend;
    ModemRun m_modem;
    WebRun m_web;
    CloseWish m_close = CloseWish::None;
    qint64 m_lastModemRun = 0;
    bool m_abandoned = false;
    SendLimits m_limits = SendLimits::unlimited();
    std::unique_ptr<LaneGate> m_gate;
    SimLedger m_ledger;
    QHash<QString, Sim> m_sims;
    // The next look at the plan: a wait's end, a pause's, a budget freed.
    std::unique_ptr<SendClock::Timer> m_look;
};
