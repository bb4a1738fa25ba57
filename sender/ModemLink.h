#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/SmsLibrary.h"

#include <QString>

#include <functional>

// Why the modem library's last call failed, in the window's text; empty
// when the library does not tell.
QString lastLibraryError(const SmsLibrary &sms);

// Opening and closing the modem connection through the library, off the
// window's thread.
class ModemLink
{
public:
    struct ConnectResult
    {
        bool connected = false; // the library answered non-zero
        QString chip;           // the library's description of the modem
        QString reason;         // why not, where the library tells it
        int modems = 1;         // how many sends may run at a time
    };
    using Connected = std::function<void(const platform::CallOutcome<ConnectResult> &)>;
    using Disconnected = std::function<void(const platform::CallOutcome<void> &)>;

    ModemLink(const SmsLibrary &sms, platform::BackgroundCalls &calls, const char *vendor, int baud);

    // Connects on `port`; `then` runs on `context`'s thread.
    void connectModem(QObject *context, int port, Connected then);
    // Always calls the library, connected or not.
    void disconnectModem(QObject *context, Disconnected then);

private:
    const SmsLibrary &m_sms;
    platform::BackgroundCalls &m_calls;
    const char *m_vendor;
    int m_baud;
};
