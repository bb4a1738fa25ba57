#include "sender/channels/ModemLink.h"

#include "platform/core/AnsiText.h"

#include <QByteArray>

namespace {

// The library answers its status at once, from any thread: the window's
// looks four times a second while connected.
constexpr int kWatchMilliseconds = 250;
constexpr int kWaitingAfterSeconds = 1;

} // namespace

QString lastLibraryError(const SmsLibrary &sms)
{
    if (!sms.Sms_LastError)
        return QString();
    const char *reason = sms.Sms_LastError();
    return reason ? platform::ansi::toUnicode(QByteArray(reason)) : QString();
}

ModemLink::ModemLink(const SmsLibrary &sms, platform::BackgroundCalls &calls, const char *vendor, int baud)
    : m_sms(sms)
    , m_calls(calls)
    , m_vendor(vendor)
    , m_baud(baud)
{
    m_watch.setInterval(kWatchMilliseconds);
    QObject::connect(&m_watch, &QTimer::timeout, [this] { refresh(); });
}

void ModemLink::enter(Status status)
{
    m_status = status;
    if (status == Status::Closed)
        m_watch.stop();
    else if (m_sms.Sms_Status || m_sms.Sms_Describe)
        m_watch.start();
}

void ModemLink::refresh()
{
    if (m_status == Status::Closed)
        return;
    Status status = m_status;
    if (m_sms.Sms_Status) {
        int away = 0;
        switch (m_sms.Sms_Status(&away, nullptr)) {
        case SMS_MODEM_WAITING:
            // A modem away for a moment is no news: it is waited for once
            // the wait has lasted a second.
            status = away >= kWaitingAfterSeconds ? Status::Waiting : Status::Ready;
            break;
        case SMS_MODEM_GONE: status = Status::Gone; break;
        default: status = Status::Ready;
        }
    }
    QString description = m_description;
    if (m_sms.Sms_Describe) {
        QByteArray text(512, '\0');
        const int length = m_sms.Sms_Describe(text.data(), static_cast<int>(text.size()));
        if (length >= text.size()) {
            text.resize(length + 1);
            m_sms.Sms_Describe(text.data(), static_cast<int>(text.size()));
        }
        description = platform::ansi::toUnicode(QByteArray(text.constData()));
    }
    if (status == m_status && description == m_description)
        return;
    m_description = description;
    enter(status);
    if (m_changed)
        m_changed();
}

void ModemLink::connectModem(QObject *context, int port, Connected then)
{
    const SmsLibrary *sms = &m_sms;
    m_watch.stop(); // the library is not asked while it connects
    m_mayBeOpen = true;
    m_calls.run(
        context,
        [sms, port, vendor = m_vendor, baud = m_baud] {
            char *chip = nullptr;
            int reserved = 0;
            const int result = sms->Sms_Connection(vendor, port, baud, &chip, &reserved);
            ConnectResult connection;
            connection.connected = result != 0;
            // The description stays the library's: copied at once.
            connection.chip = chip ? platform::ansi::toUnicode(QByteArray(chip)) : QString();
            if (!connection.connected)
                connection.reason = lastLibraryError(*sms);
            else if (sms->Sms_Devices)
                connection.lanes = qMax(1, sms->Sms_Devices());
            else if (sms->Sms_Modems)
                connection.lanes = qMax(1, sms->Sms_Modems());
            return connection;
        },
        [this, then = std::move(then)](const platform::CallOutcome<ConnectResult> &outcome) {
            try {
                const ConnectResult &connection = outcome.get();
                m_description = connection.chip;
                m_mayBeOpen = connection.connected;
                enter(connection.connected ? Status::Ready : Status::Closed);
            } catch (...) {
                enter(Status::Closed); // the caller shows why
            }
            then(outcome);
        });
}

void ModemLink::disconnectModem(QObject *context, Disconnected then)
{
    const SmsLibrary *sms = &m_sms;
    m_watch.stop();
    m_calls.run(
        context, [sms] { sms->Sms_Disconnection(); },
        [this, then = std::move(then)](const platform::CallOutcome<void> &outcome) {
            m_mayBeOpen = false;
            enter(Status::Closed);
            then(outcome);
        });
}

void ModemLink::endConnection()
{
    m_watch.stop();
    if (m_mayBeOpen && m_sms.Sms_Disconnection)
        m_sms.Sms_Disconnection();
    m_mayBeOpen = false;
    m_status = Status::Closed;
}
