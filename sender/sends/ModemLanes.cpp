#include "sender/sends/ModemLanes.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "sender/channels/ModemLink.h"
#include "sender/record/OptOuts.h"
#include "sender/record/SendRecordThread.h"
#include "sender/sends/CardBarring.h"
#include "sender/sends/SendClock.h"
#include "sender/sends/SendTexts.h"

namespace {

// Refusals from 300 on are the modem's own (+CMS ERROR 300-511: its store,
// its PDU, its service centre address): nothing reached the network.
constexpr int kFirstModemRefusal = 300;

} // namespace

ModemLanes::ModemLanes(const SmsLibrary &sms, SendRecordThread &record, platform::BackgroundCalls &firstLane, SendClock &clock)
    : m_sms(sms)
    , m_record(record)
    , m_clock(clock)
    , m_lanes{&firstLane}
    , m_laneBusy(1, false)
{}

void ModemLanes::setLanes(std::vector<platform::BackgroundCalls *> lanes)
{
    if (m_inFlight > 0 || lanes.empty())
        return;
    m_lanes = std::move(lanes);
    m_laneBusy.assign(m_lanes.size(), false);
}

void ModemLanes::startRun(QObject *context, std::shared_ptr<const SendRecord::Run> run, const QString &text, NumberDone done)
{
    m_context = context;
    m_run = std::move(run);
    m_text = platform::ansi::fromUnicode(text);
    m_done = std::move(done);
    m_next = 0;
    m_redo.clear();
}

void ModemLanes::redo(qsizetype position)
{
    if (m_run)
        m_redo.push_back(position);
}

void ModemLanes::dealNoMore()
{
    if (m_run)
        m_next = m_run->numbers.size();
    m_redo.clear();
}

void ModemLanes::endRun()
{
    m_run.reset();
    m_done = NumberDone();
}

int ModemLanes::deal(int most)
{
    int dealt = 0;
    for (std::size_t lane = 0; lane < m_lanes.size() && !allDealt() && dealt < most; ++lane) {
        if (m_laneBusy[lane])
            continue;
        if (!m_redo.empty()) {
            sendOn(lane, m_redo.front());
            m_redo.pop_front();
        } else {
            sendOn(lane, m_next++);
        }
        ++dealt;
    }
    return dealt;
}

void ModemLanes::sendOn(std::size_t lane, qsizetype position)
{
    m_laneBusy[lane] = true;
    ++m_inFlight;
    const SmsLibrary *sms = &m_sms;
    SendRecordThread *record = &m_record;
    SendClock *clock = &m_clock;
    m_lanes[lane]->run(
        m_context,
        [sms, record, clock, run = m_run, position, text = m_text] {
            Done d;
            d.position = position;
            const int at = static_cast<int>(position);
            try {
                if (record->wait([&run, at](SendRecord &r) { return r.sending(*run, at); }) == SendRecord::Go::OptedOut) {
                    // The member replied 退订 since the run started.
                    d.outcome = SendOutcome{SendState::NotSent, OptOuts::kLeftOutText};
                    d.optedOut = true;
                    return d;
                }
            } catch (const std::exception &e) {
                // Not recorded as sending: not sent either.
                d.outcome = SendOutcome::notSent();
                d.problem = platform::failureText(e);
                return d;
            }
            int reference = -1;
            const qint64 started = clock->now();
            try {
                const QByteArray to = platform::ansi::fromUnicode(run->numbers.at(position));
                const int result = sms->Sms_Send(to.constData(), text.constData());
                d.refusal = sms->Sms_LastRefusal ? sms->Sms_LastRefusal() : -1;
                d.outcome = SendOutcome::ofModem(result, result == SMS_SENT ? QString() : lastLibraryError(*sms));
                if (result != SMS_SENT && CardBarring::bars(d.refusal))
                    d.outcome.words = SendTexts::barredWords(d.outcome.words, d.refusal);
                // The status report names it by this, on this modem.
                if (result == SMS_SENT && sms->Sms_LastReference)
                    reference = sms->Sms_LastReference();
                // What reached the network counts for the SIM: sent, may
                // have been, or refused by the network (where the library
                // cannot tell why, a refusal counts too).
                d.handed = result == SMS_SENT || result == SMS_MAYBE_SENT
                    || (result == SMS_NOT_SENT && (!sms->Sms_LastRefusal || (d.refusal >= 0 && d.refusal < kFirstModemRefusal)));
            } catch (const std::exception &e) {
                // A fault inside the library: whether the message left is
                // not known.
                d.outcome = SendOutcome::unknown(platform::failureText(e));
                d.handed = true;
            } catch (...) {
                d.outcome = SendOutcome::unknown();
                d.handed = true;
            }
            d.took = clock->now() - started;
            // The modem of this send, and its SIM: the library answers for
            // this thread.
            const char *device = sms->Sms_LastDevice ? sms->Sms_LastDevice() : nullptr;
            const QString modem = device ? platform::ansi::toUnicode(QByteArray(device)) : QString();
            if (ModemLink::tellsDevices(*sms)) {
                d.device = sms->Sms_LastDeviceNumber();
                if (const std::optional<ModemLink::Device> took = ModemLink::askDevice(*sms, d.device))
                    d.sim = took->sim();
            }
            try {
                record->wait([&](SendRecord &r) { r.outcome(*run, at, d.outcome, modem, reference, d.sim, d.handed); });
            } catch (const std::exception &e) {
                d.problem = platform::failureText(e);
            }
            return d;
        },
        [this, lane, position](const platform::CallOutcome<Done> &outcome) {
            m_laneBusy[lane] = false;
            --m_inFlight;
            Done d;
            try {
                d = outcome.get();
            } catch (const std::exception &e) {
                d.position = position;
                d.outcome = SendOutcome::unknown(platform::failureText(e));
                d.problem = platform::failureText(e);
            }
            if (m_done)
                m_done(d);
        });
}
