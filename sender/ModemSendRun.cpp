#include "sender/ModemSendRun.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "sender/ModemLink.h"

namespace {

constexpr int kWatchMilliseconds = 250;

} // namespace

// What became of one number, as its lane reports it.
struct ModemSendRun::Outcome
{
    qsizetype position = 0;
    int result = 0;
    SendState state = SendState::Failed;
    QString problem; // the record could not be written
    bool modemGone = false;
};

ModemSendRun::ModemSendRun(const SmsLibrary &sms, std::vector<platform::BackgroundCalls *> lanes, SendRecord &record)
    : m_sms(sms)
    , m_lanes(std::move(lanes))
    , m_laneBusy(m_lanes.size(), false)
    , m_record(record)
{
    m_modemWatch.setInterval(kWatchMilliseconds);
    QObject::connect(&m_modemWatch, &QTimer::timeout, [this] { pollModem(); });
}

ModemSendRun::~ModemSendRun()
{
    abandon();
}

void ModemSendRun::abandon()
{
    if (active() && m_sms.Sms_StopWaiting)
        m_sms.Sms_StopWaiting(1);
    m_observer = Observer();
    m_modemWatch.stop();
}

ModemSendRun::Progress ModemSendRun::progress() const
{
    Progress p;
    p.state = m_state;
    p.done = m_done;
    p.count = m_run ? m_run->numbers.size() : 0;
    p.modemGone = m_modemGone;
    if (m_done > 0 && p.count > m_done)
        p.secondsLeft = m_clock.elapsed() * (p.count - m_done) / m_done / 1000;
    return p;
}

void ModemSendRun::report() const
{
    if (m_observer.progressed)
        m_observer.progressed(progress());
}

void ModemSendRun::enter(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    report();
}

void ModemSendRun::setLanes(std::vector<platform::BackgroundCalls *> lanes)
{
    if (active() || lanes.empty())
        return;
    m_lanes = std::move(lanes);
    m_laneBusy.assign(m_lanes.size(), false);
}

void ModemSendRun::start(QObject *context, const QStringList &numbers, const QString &text, Observer observer)
{
    m_context = context;
    m_observer = std::move(observer);
    m_text = platform::ansi::fromUnicode(text);
    m_next = 0;
    m_done = 0;
    m_counts = Counts();
    m_modemGone = false;
    m_problem.clear();
    m_state = State::Running;
    m_resumeTo = State::Running;
    m_clock.start();
    if (m_sms.Sms_StopWaiting)
        m_sms.Sms_StopWaiting(0);
    // The run's numbers go into the record before any is sent, off the
    // window's thread: a shop's list is some twenty thousand rows.
    SendRecord *record = &m_record;
    m_inFlight = 1;
    m_laneBusy[0] = true;
    m_lanes.front()->run(
        context,
        [record, numbers, text] {
            record->open();
            return std::make_shared<SendRecord::Run>(record->begin(kModemChannel, text, numbers));
        },
        [this](const platform::CallOutcome<std::shared_ptr<SendRecord::Run>> &begun) {
            m_inFlight = 0;
            m_laneBusy[0] = false;
            try {
                m_run = begun.get();
            } catch (const std::exception &e) {
                m_problem = platform::failureText(e);
                m_run.reset();
                m_state = State::Stopping;
                finish();
                return;
            }
            report();
            if (m_state == State::Stopping)
                finish();
            else
                dispatch();
        });
}

void ModemSendRun::pause()
{
    if (m_state == State::Running || m_state == State::WaitingForModem) {
        m_resumeTo = m_state;
        enter(State::Paused);
    }
}

void ModemSendRun::resume()
{
    if (m_state != State::Paused)
        return;
    enter(m_resumeTo);
    dispatch();
}

void ModemSendRun::stop()
{
    if (!active() || m_state == State::Stopping)
        return;
    // Nothing left to send: the run ends as it would have.
    if (m_run && m_next >= m_run->numbers.size() && m_inFlight == 0) {
        finish();
        return;
    }
    // A send that waits for the modem ends now, unsent.
    if (m_sms.Sms_StopWaiting)
        m_sms.Sms_StopWaiting(1);
    enter(State::Stopping);
    if (m_inFlight == 0)
        finish();
}

void ModemSendRun::dispatch()
{
    if (!m_run)
        return;
    if (m_state != State::Running && m_state != State::WaitingForModem)
        return;
    for (std::size_t lane = 0; lane < m_lanes.size() && m_next < m_run->numbers.size(); ++lane) {
        if (!m_laneBusy[lane])
            sendOn(lane, m_next++);
    }
    if (m_inFlight == 0 && m_next >= m_run->numbers.size())
        finish();
}

void ModemSendRun::sendOn(std::size_t lane, qsizetype position)
{
    m_laneBusy[lane] = true;
    ++m_inFlight;
    report();
    if (m_sms.Sms_Status && !m_modemWatch.isActive())
        m_modemWatch.start();
    const SmsLibrary *sms = &m_sms;
    SendRecord *record = &m_record;
    m_lanes[lane]->run(
        m_context,
        [sms, record, run = m_run, position, text = m_text] {
            Outcome o;
            o.position = position;
            try {
                record->sending(*run, static_cast<int>(position));
            } catch (const std::exception &e) {
                // Not recorded as sending: not sent either.
                o.state = SendState::NotSent;
                o.problem = platform::failureText(e);
                return o;
            }
            QString reason;
            try {
                const QByteArray to = platform::ansi::fromUnicode(run->numbers.at(position));
                o.result = sms->Sms_Send(to.constData(), text.constData());
                if (o.result != SMS_SENT)
                    reason = lastLibraryError(*sms);
            } catch (const std::exception &e) {
                o.result = 0; // a fault inside the library: this number failed
                reason = platform::failureText(e);
            } catch (...) {
                o.result = 0;
            }
            QString words;
            switch (o.result) {
            case SMS_SENT:
                o.state = SendState::Sent;
                words = QStringLiteral("已发送");
                break;
            case SMS_MAYBE_SENT:
                o.state = SendState::Unknown;
                words = SendRecord::kUnknownText + (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
                break;
            case SMS_STOPPED:
                o.state = SendState::NotSent;
                words = SendRecord::kNotSentText + (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
                break;
            default:
                o.state = SendState::Failed;
                words = reason.isEmpty() ? QStringLiteral("发送失败 (%1)").arg(o.result) : reason;
            }
            if (sms->Sms_Status)
                o.modemGone = sms->Sms_Status(nullptr, nullptr) == SMS_MODEM_GONE;
            // The modem of this send: the library answers for this thread.
            const char *device = sms->Sms_LastDevice ? sms->Sms_LastDevice() : nullptr;
            try {
                record->outcome(*run, static_cast<int>(position), o.state, words,
                                device ? platform::ansi::toUnicode(QByteArray(device)) : QString());
            } catch (const std::exception &e) {
                o.problem = platform::failureText(e);
            }
            return o;
        },
        [this, lane](const platform::CallOutcome<Outcome> &outcome) {
            Outcome o;
            try {
                o = outcome.get();
            } catch (const std::exception &e) {
                o.state = SendState::Failed;
                o.problem = platform::failureText(e);
            }
            numberDone(lane, o);
        });
}

void ModemSendRun::numberDone(std::size_t lane, const Outcome &outcome)
{
    m_laneBusy[lane] = false;
    --m_inFlight;
    ++m_done;
    switch (outcome.state) {
    case SendState::Sent: ++m_counts.sent; break;
    case SendState::NotSent: ++m_counts.notSent; break;
    default: ++m_counts.failed;
    }
    m_modemGone = outcome.modemGone;
    if (m_inFlight == 0)
        m_modemWatch.stop();
    // Whatever the library waited for, this number is over.
    if (m_state == State::WaitingForModem)
        m_state = State::Running;
    if (m_state == State::Paused)
        m_resumeTo = State::Running;
    if (!outcome.problem.isEmpty() && m_problem.isEmpty()) {
        // The record cannot be written: nothing more goes out.
        m_problem = outcome.problem;
        if (m_sms.Sms_StopWaiting)
            m_sms.Sms_StopWaiting(1);
        m_state = State::Stopping;
    }
    report();
    if (m_state == State::Stopping) {
        if (m_inFlight == 0)
            finish();
        return;
    }
    dispatch();
}

void ModemSendRun::pollModem()
{
    if (!m_sms.Sms_Status || m_inFlight == 0)
        return;
    const int status = m_sms.Sms_Status(nullptr, nullptr);
    if (status == SMS_MODEM_WAITING && m_state == State::Running)
        enter(State::WaitingForModem);
    else if (status != SMS_MODEM_WAITING && m_state == State::WaitingForModem)
        enter(State::Running);
}

void ModemSendRun::finish()
{
    m_modemWatch.stop();
    const bool stopped = m_state == State::Stopping;
    if (!m_run) {
        Report r;
        r.stopped = true;
        r.problem = m_problem;
        m_state = State::Idle;
        if (m_observer.finished)
            m_observer.finished(r);
        return;
    }
    // The numbers that never went out are recorded as not sent, off the
    // window's thread.
    SendRecord *record = &m_record;
    m_inFlight = 1;
    m_lanes.front()->run(
        m_context,
        [record, run = m_run, stopped] {
            if (stopped)
                return record->stop(*run);
            record->finish(*run);
            return 0;
        },
        [this, stopped](const platform::CallOutcome<int> &closed) {
            m_inFlight = 0;
            Report r;
            r.started = true;
            r.stopped = stopped;
            r.problem = m_problem;
            try {
                r.counts = m_counts;
                r.counts.notSent += closed.get();
            } catch (const std::exception &e) {
                if (r.problem.isEmpty())
                    r.problem = platform::failureText(e);
                r.counts.notSent += static_cast<int>(m_run->numbers.size() - m_done);
            }
            m_run.reset();
            m_state = State::Idle;
            if (m_observer.finished)
                m_observer.finished(r);
        });
}
