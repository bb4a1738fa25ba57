#include "sender/sends/ModemLanes.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "sender/channels/ModemLink.h"
#include "sender/record/OptOuts.h"
#include "sender/record/SendRecordThread.h"

ModemLanes::ModemLanes(const SmsLibrary &sms, SendRecordThread &record, platform::BackgroundCalls &firstLane)
    : m_sms(sms)
    , m_record(record)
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
}

void ModemLanes::dealNoMore()
{
    if (m_run)
        m_next = m_run->numbers.size();
}

void ModemLanes::endRun()
{
    m_run.reset();
    m_done = NumberDone();
}

void ModemLanes::deal()
{
    for (std::size_t lane = 0; lane < m_lanes.size() && !allDealt(); ++lane) {
        if (!m_laneBusy[lane])
            sendOn(lane, m_next++);
    }
}

void ModemLanes::sendOn(std::size_t lane, qsizetype position)
{
    m_laneBusy[lane] = true;
    ++m_inFlight;
    const SmsLibrary *sms = &m_sms;
    SendRecordThread *record = &m_record;
    m_lanes[lane]->run(
        m_context,
        [sms, record, run = m_run, position, text = m_text] {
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
            try {
                const QByteArray to = platform::ansi::fromUnicode(run->numbers.at(position));
                const int result = sms->Sms_Send(to.constData(), text.constData());
                d.outcome = SendOutcome::ofModem(result, result == SMS_SENT ? QString() : lastLibraryError(*sms));
                // The status report names it by this, on this modem.
                if (result == SMS_SENT && sms->Sms_LastReference)
                    reference = sms->Sms_LastReference();
            } catch (const std::exception &e) {
                // A fault inside the library: whether the message left is
                // not known.
                d.outcome = SendOutcome::unknown(platform::failureText(e));
            } catch (...) {
                d.outcome = SendOutcome::unknown();
            }
            // The modem of this send: the library answers for this thread.
            const char *device = sms->Sms_LastDevice ? sms->Sms_LastDevice() : nullptr;
            const QString modem = device ? platform::ansi::toUnicode(QByteArray(device)) : QString();
            try {
                record->wait([&](SendRecord &r) { r.outcome(*run, at, d.outcome, modem, reference); });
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
