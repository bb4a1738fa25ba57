#include "sender/sends/SendController.h"

#include "platform/core/Failure.h"
#include "sender/channels/GatewayExchange.h"
#include "sender/channels/ModemLink.h"
#include "sender/record/SendLog.h"
#include "sender/record/SendRecordThread.h"
#include "sender/sends/CardBarring.h"
#include "sender/sends/RunEstimate.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QRandomGenerator>

namespace {

// Events a state refuses, for developers (QT_LOGGING_RULES="suite.sends.debug=true").
Q_LOGGING_CATEGORY(lcSends, "suite.sends", QtWarningMsg)

using State = SendController::State;
using Event = SendController::Event;
using Lane = SendController::Lane;
using CloseWish = SendController::CloseWish;

const QString kNotConnectedText = QStringLiteral("请先连接!");
const QString kCancelledText = QStringLiteral("已取消");

QString channelOf(Lane lane)
{
    return lane == Lane::Modem ? kModemChannel : kWebChannel;
}

} // namespace

std::optional<State> SendController::next(Lane lane, State state, Event event)
{
    if (event == Event::Abandon)
        return State::Idle;
    switch (state) {
    case State::Idle:
        if (event == Event::Send)
            return State::Checking;
        break;
    case State::Checking:
        if (event == Event::Earlier)
            return State::Asking;
        if (event == Event::Go)
            return State::Starting;
        if (event == Event::Cancel)
            return State::Idle;
        break;
    case State::Asking:
        // Which numbers, or (the web send) a user name and password.
        if (event == Event::Go)
            return State::Starting;
        if (event == Event::Given && lane == Lane::Web)
            return State::Running;
        if (event == Event::Cancel)
            return State::Idle;
        break;
    case State::Starting:
        if (event == Event::Begun)
            return State::Running;
        if (event == Event::Cancel)
            return State::Idle;
        break;
    case State::Running:
        if (lane == Lane::Web) {
            if (event == Event::Replied)
                return State::Reporting;
            if (event == Event::AskAgain)
                return State::Asking;
            break;
        }
        if (event == Event::Drained)
            return State::Finishing;
        if (event == Event::Pause)
            return State::Paused;
        if (event == Event::Stop)
            return State::Stopping;
        if (event == Event::Wait)
            return State::Waiting;
        break;
    case State::Waiting:
        // Nothing in flight: a stop ends it at once, and so does a number
        // the wait left that is the last.
        if (event == Event::Wake)
            return State::Running;
        if (event == Event::Pause)
            return State::Paused;
        if (event == Event::Stop)
            return State::Stopping;
        if (event == Event::Drained)
            return State::Finishing;
        break;
    case State::Paused:
        if (event == Event::Resume)
            return State::Running;
        if (event == Event::Stop)
            return State::Stopping;
        if (event == Event::Drained)
            return State::Finishing; // stopped with nothing left: it ends as it would have
        break;
    case State::Stopping:
        if (event == Event::Drained)
            return State::Finishing;
        break;
    case State::Finishing:
        if (event == Event::Closed)
            return State::Reporting;
        break;
    case State::Reporting:
        if (event == Event::Reported)
            return State::Idle;
        break;
    }
    return std::nullopt;
}

std::optional<CloseWish> SendController::next(CloseWish close, Event event, State modem)
{
    switch (close) {
    case CloseWish::None:
        if (event != Event::WantClose)
            break;
        switch (modem) {
        case State::Idle: return CloseWish::None; // closes now
        case State::Running:
        case State::Waiting: return CloseWish::Asked;
        case State::Checking:
        case State::Asking:
        case State::Starting: return CloseWish::Pending;
        case State::Paused: break; // asked already
        case State::Stopping:
        case State::Finishing:
        case State::Reporting: return CloseWish::AfterRun;
        }
        break;
    case CloseWish::Pending:
        if (event == Event::WantClose && modem == State::Running)
            return CloseWish::Asked; // it runs now: asked
        if (event == Event::Grant && modem == State::Idle)
            return CloseWish::None;
        break;
    case CloseWish::Asked:
        if (event == Event::Confirm)
            return CloseWish::AfterRun;
        if (event == Event::Decline)
            return CloseWish::None;
        break;
    case CloseWish::AfterRun:
        if (event == Event::Grant && modem == State::Idle)
            return CloseWish::None;
        break;
    }
    return std::nullopt;
}

SendController::SendController(const SmsLibrary &sms, ModemLink &modem, platform::BackgroundCalls &modemLane,
                               GatewayExchange &gateway, SendRecordThread &record, QObject *context, View view, SendClock &clock)
    : m_sms(sms)
    , m_clock(clock)
    , m_link(modem)
    , m_gateway(gateway)
    , m_record(record)
    , m_context(context)
    , m_view(std::move(view))
    , m_lanes(sms, record, modemLane, clock)
    , m_webSend(gateway, record)
    , m_gate(LaneGate::of(sms))
    , m_look(clock.timer([this] { dealOrFinish(); }))
{
    // A SIM moved, a hold the library cleared, a modem that came: the
    // plan is made again.
    m_link.setDevicesChanged([this] {
        if (m_modem.state == State::Running || m_modem.state == State::Waiting)
            dealOrFinish();
    });
}

SendController::~SendController()
{
    abandon();
    m_link.setDevicesChanged({});
}

bool SendController::step(Lane lane, Event event)
{
    State &state = lane == Lane::Modem ? m_modem.state : m_web.state;
    // Once the window is gone, what was under way has nobody to tell.
    const std::optional<State> to = m_abandoned && event != Event::Abandon ? std::nullopt : next(lane, state, event);
    if (!to) {
        qCDebug(lcSends) << "refused: event" << int(event) << "in state" << int(state) << "of lane" << int(lane);
        return false;
    }
    state = *to;
    if (m_view.changed)
        m_view.changed();
    return true;
}

bool SendController::step(Event closeEvent)
{
    const std::optional<CloseWish> to = m_abandoned ? std::nullopt : next(m_close, closeEvent, m_modem.state);
    if (!to) {
        qCDebug(lcSends) << "refused: close event" << int(closeEvent) << "while" << int(m_close);
        return false;
    }
    m_close = *to;
    return true;
}

void SendController::setModemLanes(std::vector<platform::BackgroundCalls *> lanes)
{
    m_lanes.setLanes(std::move(lanes));
}

SendController::Progress SendController::progress() const
{
    Progress p;
    p.done = m_modem.done;
    p.count = m_lanes.count();
    p.inFlight = m_lanes.inFlight();
    p.now = m_clock.now();
    if (m_modem.state == State::Waiting || (m_modem.state == State::Paused && m_modem.why != RunPacer::Why::None)) {
        p.why = m_modem.why;
        p.until = m_modem.until;
    }
    // Shown where the run does not end within the sending hours open now.
    if (m_modem.end) {
        const QDateTime closing = m_limits.closing(QDateTime::fromMSecsSinceEpoch(p.now));
        if (!closing.isValid() || *m_modem.end > closing.toMSecsSinceEpoch())
            p.end = m_modem.end;
    }
    if (m_modem.waited || p.end) {
        // Waits make the pace so far say nothing of the rest.
        if (m_modem.end)
            p.secondsLeft = qMax<qint64>(0, (*m_modem.end - p.now) / 1000);
    } else if (m_modem.done > 0 && p.count > m_modem.done) {
        p.secondsLeft = m_modem.clock.elapsed() * (p.count - m_modem.done) / m_modem.done / 1000;
    }
    return p;
}

QString SendController::sendViaModem(const SendRequest &request)
{
    if (const QString refused = SendRequest::refusal(request.text); !refused.isEmpty())
        return refused;
    if (!m_link.connected() || !idle(Lane::Modem))
        return kNotConnectedText;
    m_modem = ModemRun();
    m_modem.request = request;
    step(Lane::Modem, Event::Send);
    check(Lane::Modem, request);
    return QString();
}

QString SendController::sendViaWeb(const SendRequest &request, const Account &account)
{
    if (const QString refused = SendRequest::refusal(request.text); !refused.isEmpty())
        return refused;
    if (!idle(Lane::Web))
        return QString(); // its button is disabled meanwhile: a press that got through starts nothing
    // The gateway keeps its own limits; the sending hours are the shop's.
    if (!m_limits.hoursOpenAt(QDateTime::fromMSecsSinceEpoch(m_clock.now())) && m_view.ask) {
        m_view.ask(SendTexts::outsideHours(m_limits.hoursText()), [this, request, account](bool yes) {
            if (yes && idle(Lane::Web) && !m_abandoned)
                beginWeb(request, account);
        });
        return QString();
    }
    beginWeb(request, account);
    return QString();
}

void SendController::beginWeb(const SendRequest &request, const Account &account)
{
    m_web = WebRun();
    m_web.request = request;
    m_web.account = account;
    step(Lane::Web, Event::Send);
    check(Lane::Web, request);
}

void SendController::offerUnfinished(std::function<void(const QString &text)> resumed)
{
    if (!idle(Lane::Modem) || !m_view.ask || m_abandoned)
        return;
    m_record.request(
        m_context, [](SendRecord &record) { return record.unfinished(); },
        [this, resumed = std::move(resumed)](const platform::CallOutcome<std::optional<SendJournal::Unfinished>> &outcome) {
            std::optional<SendJournal::Unfinished> unfinished;
            try {
                unfinished = outcome.get();
            } catch (const std::exception &) {
                return; // no journal yet: nothing was left
            }
            if (!unfinished || m_abandoned)
                return;
            const SendJournal::Unfinished left = *unfinished;
            const auto offered = [this, run = left.run] {
                m_record.request(
                    nullptr,
                    [run](SendRecord &record) {
                        record.offered(run);
                        return 0;
                    },
                    [](const platform::CallOutcome<int> &) {});
            };
            if (left.numbers.isEmpty()) {
                offered();
                return;
            }
            m_view.ask(SendTexts::unfinished(left.text, left.numbers.size()), [this, left, offered, resumed](bool yes) {
                offered();
                // A run started meanwhile, or the modem went: nothing more.
                if (!yes || !idle(Lane::Modem) || !m_link.connected() || m_abandoned)
                    return;
                m_modem = ModemRun();
                m_modem.request = SendRequest::of(left.text, left.numbers.join(QLatin1Char(',')));
                // Those another run took meanwhile are left out.
                if (step(Lane::Modem, Event::Send) && step(Lane::Modem, Event::Go))
                    startRun(Lane::Modem, SendJournal::Take::Rest);
                if (resumed)
                    resumed(left.text);
            });
        });
}

void SendController::check(Lane lane, const SendRequest &request)
{
    struct Checked
    {
        QString notice;
        SendRecord::Earlier earlier;
    };
    m_record.request(
        m_context,
        [text = request.text, numbers = request.numbers](SendRecord &record) {
            // Opened at the first send; throws when the journal cannot be
            // used: nothing goes out.
            Checked checked;
            checked.notice = record.open().notice;
            checked.earlier = record.earlier(text, numbers);
            return checked;
        },
        [this, lane](const platform::CallOutcome<Checked> &outcome) {
            try {
                const Checked &checked = outcome.get();
                if (!checked.notice.isEmpty() && !m_abandoned)
                    m_view.inform(checked.notice, {});
                this->checked(lane, checked.earlier);
            } catch (const std::exception &e) {
                failBefore(lane, platform::failureText(e));
            }
        });
}

void SendController::checked(Lane lane, const SendRecord::Earlier &earlier)
{
    if (earlier.already == 0) {
        // The start leaves out what another run took meanwhile.
        if (step(lane, Event::Go))
            startRun(lane, SendJournal::Take::Rest);
        return;
    }
    if (!step(lane, Event::Earlier))
        return;
    // The numbers to be sent: not those that asked to be left out.
    const qsizetype toSend = earlier.already + earlier.rest.size();
    m_view.askWhichNumbers(SendTexts::guardQuestion(earlier, toSend), [this, lane](Choice choice) {
        if (choice == Choice::None) {
            if (step(lane, Event::Cancel))
                idleAgain();
            return;
        }
        if (step(lane, Event::Go))
            startRun(lane, choice == Choice::All ? SendJournal::Take::All : SendJournal::Take::Rest);
    });
}

void SendController::startRun(Lane lane, SendJournal::Take take)
{
    const SendRequest &request = lane == Lane::Modem ? m_modem.request : m_web.request;
    // The web send's numbers go to the gateway in one call: all of them
    // sending from the start.
    const SendState initial = lane == Lane::Modem ? SendState::Queued : SendState::Sending;
    struct Begun
    {
        std::shared_ptr<const SendRecord::Run> run;
        QList<SendJournal::Handed> handed; // what the SIMs handed over in the last day
    };
    m_record.request(
        m_context,
        [channel = channelOf(lane), text = request.text, numbers = request.numbers, take, initial, lane](SendRecord &record) {
            Begun begun;
            begun.run = std::make_shared<const SendRecord::Run>(record.startRun(channel, text, numbers, take, initial));
            if (lane == Lane::Modem)
                begun.handed = record.handedWithin(SimLedger::kDayMs);
            return begun;
        },
        [this, lane](const platform::CallOutcome<Begun> &outcome) {
            Begun begun;
            try {
                begun = outcome.get();
            } catch (const std::exception &e) {
                failBefore(lane, platform::failureText(e));
                return;
            }
            if (lane == Lane::Modem)
                modemBegun(std::move(begun.run), begun.handed);
            else
                webBegun(std::move(begun.run));
        });
}

void SendController::failBefore(Lane lane, const QString &why)
{
    if (!step(lane, Event::Cancel))
        return;
    if (m_view.warn)
        m_view.warn(why, {});
    idleAgain();
}

void SendController::modemBegun(std::shared_ptr<const SendRecord::Run> run, const QList<SendJournal::Handed> &handed)
{
    if (!step(Lane::Modem, Event::Begun)) {
        // The window went meanwhile: the run never sends.
        m_record.request(
            nullptr, [run](SendRecord &record) { return record.stop(*run); }, [](const platform::CallOutcome<int> &) {});
        return;
    }
    m_modem.run = run;
    m_modem.counts.optedOut = run->optedOut;
    m_lastModemRun = run->id;
    m_modem.clock.start();
    // Each SIM's budgets hold across runs, restarts and modems: what the
    // journal knows it handed over is where they stand.
    m_ledger.clear();
    for (const SendJournal::Handed &h : handed)
        m_ledger.add(h.sim, h.at);
    for (Sim &sim : m_sims) {
        sim.barredInARow = 0;
        sim.barredPositions.clear();
    }
    if (m_sms.Sms_StopWaiting)
        m_sms.Sms_StopWaiting(0);
    m_lanes.startRun(m_context, run, m_modem.request.text, [this](const ModemLanes::Done &done) { numberDone(done); });
    estimate(true);
    reportProgress();
    // Closing was asked for while the run started: asked now.
    if (m_close == CloseWish::Pending && step(Event::WantClose))
        askToStop();
    dealOrFinish();
}

void SendController::reportProgress()
{
    if (!m_abandoned && m_view.progressed)
        m_view.progressed();
}

void SendController::numberDone(const ModemLanes::Done &done)
{
    ++m_modem.done;
    if (done.optedOut) {
        ++m_modem.counts.optedOut; // at the member's wish, as those left out at the start
    } else {
        switch (done.outcome.state) {
        case SendState::Sent: ++m_modem.counts.sent; break;
        case SendState::Unknown: ++m_modem.counts.unknown; break;
        case SendState::NotSent: ++m_modem.counts.notSent; break;
        default: ++m_modem.counts.failed;
        }
    }
    const qint64 now = m_clock.now();
    if (done.handed) {
        // Counted from now: never before the journal counted it.
        m_ledger.add(done.sim, now);
        Sim &sim = m_sims[done.sim];
        if (m_limits.pauseMax > 0) {
            const int pause = m_limits.pauseMin + QRandomGenerator::global()->bounded(m_limits.pauseMax - m_limits.pauseMin + 1);
            sim.pauseUntil = now + pause * 1000LL;
        }
        if (done.took > 0) {
            m_modem.tookSum += done.took;
            ++m_modem.tookCount;
        }
    }
    if (!done.optedOut && done.outcome.state != SendState::NotSent) {
        Sim &sim = m_sims[done.sim];
        if (done.outcome.state == SendState::Failed && CardBarring::bars(done.refusal)) {
            if (sim.setAsideUntil > now) {
                // Refused on a card set aside meanwhile: it goes on another.
                sendAgain(done.position);
            } else {
                ++sim.barredInARow;
                sim.barredPositions << done.position;
                if (sim.barredInARow >= CardBarring::kInARow)
                    setAside(done.sim, done.device);
            }
        } else {
            sim.barredInARow = 0;
            sim.barredPositions.clear();
        }
    }
    // Where the modem stands may have changed with this send.
    m_link.refresh();
    if (done.outcome.state == SendState::Failed && m_link.status() == ModemLink::Status::Gone && !m_modem.rest
        && m_modem.state == State::Running && !m_lanes.allDealt()) {
        // Until a reconnect every later number would fail the same way at
        // once, each with two writes to the disk: a shop's list would take
        // many minutes to fail. They end together, in one transaction.
        m_modem.rest = done.outcome;
        m_lanes.dealNoMore();
    }
    if (!done.problem.isEmpty() && m_modem.problem.isEmpty()) {
        // The record cannot be written: nothing more goes out.
        m_modem.problem = done.problem;
        if (m_sms.Sms_StopWaiting)
            m_sms.Sms_StopWaiting(1);
        if (step(Lane::Modem, Event::Stop))
            m_modem.stopped = true;
    }
    estimate(false);
    reportProgress();
    dealOrFinish();
}

void SendController::setAside(const QString &simKey, int device)
{
    Sim &sim = m_sims[simKey];
    // For the rest of the day: from midnight on it may send again.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.now());
    sim.setAsideUntil = QDateTime(now.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    // The numbers refused for it were never sent: they go on another card.
    const QList<qsizetype> refused = sim.barredPositions;
    sim.barredInARow = 0;
    sim.barredPositions.clear();
    for (const qsizetype position : refused)
        sendAgain(position);
    bool othersSend = false;
    for (const RunPacer::Device &d : paceDevices()) {
        if (d.sim != simKey && d.setAsideUntil <= now.toMSecsSinceEpoch())
            othersSend = true;
    }
    // Told once, in a box that does not stop the run.
    if (!m_abandoned)
        m_view.inform(SendTexts::setAside(device, othersSend), {});
}

void SendController::sendAgain(qsizetype position)
{
    // Once: refused again on another card, it stays failed.
    if (m_modem.requeued.contains(position) || !m_modem.run)
        return;
    m_modem.requeued.insert(position);
    --m_modem.done;
    --m_modem.counts.failed;
    // In the journal before its lane records it as sending again: the
    // record's requests are carried out in the order they come.
    m_record.request(
        nullptr, [run = m_modem.run, position](SendRecord &record) { return record.requeue(*run, static_cast<int>(position)); },
        [](const platform::CallOutcome<bool> &) {});
    m_lanes.redo(position);
}

std::vector<RunPacer::Device> SendController::paceDevices() const
{
    std::vector<RunPacer::Device> devices;
    const auto of = [this](const QString &simKey) {
        RunPacer::Device device;
        device.sim = simKey;
        if (const auto found = m_sims.constFind(simKey); found != m_sims.constEnd()) {
            device.setAsideUntil = found->setAsideUntil;
            device.pauseUntil = found->pauseUntil;
        }
        return device;
    };
    if (ModemLink::tellsDevices(m_sms) && !m_link.devices().isEmpty()) {
        for (const ModemLink::Device &device : m_link.devices())
            devices.push_back(of(device.sim()));
    } else {
        // The library does not tell its modems apart: the port's lanes,
        // one SIM for all of them (its sends are counted so, ModemLanes).
        for (int lane = 0; lane < qMax(1, m_lanes.lanes()); ++lane)
            devices.push_back(of(QString()));
    }
    return devices;
}

void SendController::deal()
{
    const std::vector<RunPacer::Device> devices = paceDevices();
    const RunPacer::Plan plan = RunPacer::plan(m_clock.now(), m_limits, m_ledger, devices, static_cast<int>(m_lanes.inFlight()),
                                               m_lanes.freeLanes(), m_gate->steers());
    qCDebug(lcSends) << "plan: deal" << plan.deal << "why" << int(plan.why) << "until" << plan.until << "in flight"
                     << m_lanes.inFlight() << "budgets" << plan.budget;
    if (m_gate->steers())
        m_gate->set(m_link.devices(), plan.takes, plan.budget);
    if (plan.deal > 0 && m_modem.state == State::Waiting)
        wakeUp();
    const int dealt = m_modem.state == State::Running && plan.deal > 0 ? m_lanes.deal(plan.deal) : 0;
    if (dealt == 0 && m_lanes.inFlight() == 0 && plan.why != RunPacer::Why::None && plan.why != RunPacer::Why::Pause) {
        waitFor(plan);
        return;
    }
    // Looked at again once a modem held now may take sends.
    if (plan.nextLook > 0)
        m_look->start(plan.nextLook);
    else if (plan.why == RunPacer::Why::Pause && plan.until > 0)
        m_look->start(plan.until);
    else
        m_look->stop();
}

void SendController::waitFor(const RunPacer::Plan &plan)
{
    const bool changed = m_modem.why != plan.why || m_modem.until != plan.until;
    m_modem.why = plan.why;
    m_modem.until = plan.until;
    if (m_modem.state == State::Running && step(Lane::Modem, Event::Wait)) {
        m_modem.waited = true;
        // Closed meanwhile, or a crash, it is offered after the next connect.
        m_record.request(
            nullptr,
            [run = m_modem.run](SendRecord &record) {
                record.setWaiting(*run, true);
                return 0;
            },
            [](const platform::CallOutcome<int> &) {});
        estimate(true);
        reportProgress();
    } else if (changed) {
        reportProgress();
    }
    if (plan.until > 0)
        m_look->start(plan.until);
}

void SendController::wakeUp()
{
    if (!step(Lane::Modem, Event::Wake))
        return;
    m_modem.why = RunPacer::Why::None;
    m_modem.until = 0;
    m_record.request(
        nullptr,
        [run = m_modem.run](SendRecord &record) {
            record.setWaiting(*run, false);
            return 0;
        },
        [](const platform::CallOutcome<int> &) {});
    estimate(true);
    reportProgress();
}

void SendController::estimate(bool now)
{
    // A few steps of five minutes for each day the run takes: made again
    // once a minute of the run's clock, and when it waits or goes on.
    constexpr qint64 kEveryMs = 60 * 1000;
    const qint64 at = m_clock.now();
    if (!now && m_modem.estimatedAt > 0 && at - m_modem.estimatedAt < kEveryMs)
        return;
    m_modem.estimatedAt = at;
    RunEstimate::Input input;
    input.now = at;
    input.left = m_lanes.count() - m_modem.done;
    for (const RunPacer::Device &device : paceDevices()) {
        if (device.setAsideUntil <= at)
            input.sims << device.sim;
    }
    if (m_modem.tookCount > 0)
        input.secondsPerSend = static_cast<double>(m_modem.tookSum) / static_cast<double>(m_modem.tookCount) / 1000.0;
    input.pauseSeconds = (m_limits.pauseMin + m_limits.pauseMax) / 2.0;
    m_modem.end = RunEstimate::end(input, m_limits, m_ledger);
}

void SendController::dealOrFinish()
{
    switch (m_modem.state) {
    case State::Running:
    case State::Waiting:
        if (m_lanes.allDealt()) {
            if (m_lanes.inFlight() == 0 && step(Lane::Modem, Event::Drained))
                finishModemRun();
            break;
        }
        deal();
        break;
    case State::Stopping:
        if (m_lanes.inFlight() == 0 && step(Lane::Modem, Event::Drained))
            finishModemRun();
        break;
    default: break; // paused: the question decides
    }
}

void SendController::askToStop()
{
    // The run pauses while the operator is asked.
    if (!step(Lane::Modem, Event::Pause))
        return;
    m_view.askToStop([this](bool stop) {
        if (!step(stop ? Event::Confirm : Event::Decline))
            return;
        if (stop) {
            stopModemRun();
        } else if (step(Lane::Modem, Event::Resume)) {
            dealOrFinish();
        }
        idleAgain();
    });
}

void SendController::stopModemRun()
{
    // Nothing left to send: the run ends as it would have.
    if (m_lanes.allDealt() && m_lanes.inFlight() == 0) {
        if (step(Lane::Modem, Event::Drained))
            finishModemRun();
        return;
    }
    if (!step(Lane::Modem, Event::Stop))
        return;
    m_modem.stopped = true;
    // A send that waits for the modem ends now, unsent.
    if (m_sms.Sms_StopWaiting)
        m_sms.Sms_StopWaiting(1);
    dealOrFinish();
}

void SendController::finishModemRun()
{
    // The numbers that never went out are recorded as not sent.
    m_record.request(
        m_context,
        [run = m_modem.run, stopped = m_modem.stopped, rest = m_modem.rest](SendRecord &record) {
            if (stopped)
                return record.stop(*run);
            if (rest)
                return record.endRest(*run, *rest);
            record.finish(*run);
            return 0;
        },
        [this](const platform::CallOutcome<int> &closed) {
            int notSent = 0;
            try {
                const int ended = closed.get();
                if (m_modem.rest && !m_modem.stopped) {
                    m_modem.counts.failed += ended;
                    m_modem.done += ended;
                } else {
                    notSent = ended;
                }
            } catch (const std::exception &e) {
                if (m_modem.problem.isEmpty())
                    m_modem.problem = platform::failureText(e);
                notSent = static_cast<int>(m_lanes.count() - m_modem.done);
            }
            if (step(Lane::Modem, Event::Closed))
                reportModemRun(notSent);
        });
}

void SendController::reportModemRun(int notSent)
{
    m_modem.counts.notSent += notSent;
    m_lanes.endRun();
    m_look->stop();
    m_gate->release();
    const bool stopped = m_modem.stopped;
    const QString problem = m_modem.problem;
    // The run is over once the operator has closed its summary.
    const auto reported = [this, stopped] {
        if (!step(Lane::Modem, Event::Reported))
            return;
        if (m_view.modemRunEnded)
            m_view.modemRunEnded(stopped);
        idleAgain();
    };
    m_view.inform(SendTexts::modemSummary(m_modem.counts, stopped), [this, problem, reported] {
        if (problem.isEmpty())
            reported();
        else
            m_view.warn(problem, reported);
    });
}

void SendController::webBegun(std::shared_ptr<const SendRecord::Run> run)
{
    if (!step(Lane::Web, Event::Begun)) {
        m_record.request(
            nullptr, [run](SendRecord &record) { return record.stop(*run); }, [](const platform::CallOutcome<int> &) {});
        return;
    }
    m_web.run = run;
    if (run->numbers.isEmpty() && (run->leftOut > 0 || run->optedOut > 0)) {
        // Every number had the text already (taken meanwhile by a run), or
        // asked to be left out.
        m_record.request(
            nullptr, [run](SendRecord &record) { return record.stop(*run); }, [](const platform::CallOutcome<int> &) {});
        if (step(Lane::Web, Event::Replied))
            m_view.inform(withOptedOut(SendTexts::webNothingLeft()), [this] { webReported(false); });
        return;
    }
    callGateway(false);
}

void SendController::callGateway(bool again)
{
    const std::shared_ptr<const SendRecord::Run> &run = m_web.run;
    // The list goes as typed when every number of it goes.
    const QString tos = run->leftOut == 0 && run->optedOut == 0 ? m_web.request.typed : run->numbers.join(QLatin1Char(','));
    m_webSend.call(m_context, run, again, m_web.account.url, m_web.account.uid, m_web.account.pwd, tos, m_web.request.text,
                   [this](const WebSend::Reply &reply) { webReplied(reply); });
}

void SendController::webReplied(const WebSend::Reply &reply)
{
    using Kind = WebSend::Reply::Kind;
    if (reply.kind == Kind::CredentialsWanted && m_web.credentials.left()) {
        if (!step(Lane::Web, Event::AskAgain))
            return;
        m_web.credentials.ask(m_gateway, reply.wanted, m_view.askCredentials, [this](bool given) {
            if (given) {
                // The window went meanwhile: the answer is not sent.
                if (step(Lane::Web, Event::Given))
                    callGateway(true);
                return;
            }
            // Cancelled: nothing went, and nothing is shown.
            if (step(Lane::Web, Event::Cancel)) {
                m_record.request(
                    nullptr, [run = m_web.run](SendRecord &record) { return record.stop(*run, kCancelledText); },
                    [](const platform::CallOutcome<int> &) {});
                idleAgain();
            }
        });
        return;
    }
    if (!step(Lane::Web, Event::Replied))
        return;
    switch (reply.kind) {
    case Kind::Replied: m_view.inform(withOptedOut(SendTexts::webReply(reply.reply)), [this] { webReported(true); }); break;
    case Kind::Unknown: m_view.warn(withOptedOut(SendTexts::webUnknown(reply.why)), [this] { webReported(false); }); break;
    case Kind::CredentialsWanted:
        // Refused after the last round: nothing went.
        m_record.request(
            nullptr,
            [run = m_web.run, why = reply.why](SendRecord &record) {
                record.sendingAll(*run);
                record.outcomeOfAll(*run, SendOutcome::ofGatewayFailure(why, false));
                record.finish(*run);
                return 0;
            },
            [](const platform::CallOutcome<int> &) {});
        m_view.warn(reply.why, [this] { webReported(false); });
        break;
    case Kind::Failed: m_view.warn(withOptedOut(reply.why), [this] { webReported(false); }); break;
    }
}

QString SendController::withOptedOut(const QString &text) const
{
    const QString line = SendTexts::webOptedOut(m_web.run ? m_web.run->optedOut : 0);
    return line.isEmpty() ? text : text + QLatin1Char('\n') + line;
}

void SendController::webReported(bool answered)
{
    if (m_web.run) {
        m_record.request(
            nullptr,
            [run = m_web.run](SendRecord &record) {
                record.finish(*run);
                return 0;
            },
            [](const platform::CallOutcome<int> &) {});
    }
    if (!step(Lane::Web, Event::Reported))
        return;
    m_web.run.reset();
    idleAgain();
    if (answered && m_view.webSendAnswered)
        m_view.webSendAnswered();
}

void SendController::idleAgain()
{
    if (m_view.changed)
        m_view.changed();
    if ((m_close == CloseWish::AfterRun || m_close == CloseWish::Pending) && step(Event::Grant) && m_view.closeWindow)
        m_view.closeWindow();
}

bool SendController::mayClose()
{
    if (m_abandoned)
        return true;
    if (!step(Event::WantClose))
        return false; // asked already, or closing once the run is over
    switch (m_close) {
    case CloseWish::Asked:
        // The window stays while the operator is asked, whatever the
        // answer: confirmed, it closes once the run has reported.
        askToStop();
        return false;
    case CloseWish::Pending:
    case CloseWish::AfterRun: return false;
    case CloseWish::None: break;
    }
    // No modem run: the window goes at once. A gateway transfer under way
    // ends now, its numbers unknown; numbers waiting for credentials were
    // not sent.
    if (m_web.state == State::Asking && m_web.run) {
        m_record.request(
            nullptr, [run = m_web.run](SendRecord &record) { return record.stop(*run, kCancelledText); },
            [](const platform::CallOutcome<int> &) {});
    }
    if (!idle(Lane::Web)) {
        m_gateway.lane().cancel();
        step(Lane::Web, Event::Abandon);
    }
    return true;
}

void SendController::abandon()
{
    if (m_abandoned)
        return;
    m_abandoned = true;
    // A wait for the modem ends at once, so that the lanes are not held.
    if (!idle(Lane::Modem) && m_sms.Sms_StopWaiting)
        m_sms.Sms_StopWaiting(1);
    if (!idle(Lane::Web))
        m_gateway.lane().cancel();
    m_view = View();
    m_lanes.endRun();
    m_look->stop();
    m_gate->release();
    step(Lane::Modem, Event::Abandon);
    step(Lane::Web, Event::Abandon);
}
