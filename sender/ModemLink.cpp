#include "sender/ModemLink.h"

#include "platform/core/AnsiText.h"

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
{}

void ModemLink::connectModem(QObject *context, int port, Connected then)
{
    const SmsLibrary *sms = &m_sms;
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
            else if (sms->Sms_Modems)
                connection.modems = qMax(1, sms->Sms_Modems());
            return connection;
        },
        std::move(then));
}

void ModemLink::disconnectModem(QObject *context, Disconnected then)
{
    const SmsLibrary *sms = &m_sms;
    m_calls.run(
        context, [sms] { sms->Sms_Disconnection(); }, std::move(then));
}
