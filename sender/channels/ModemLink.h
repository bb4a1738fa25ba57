#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/channels/SmsLibrary.h"

#include <QString>
#include <QTimer>

#include <functional>

// Why the modem library's last call failed, in the window's text; empty
// when the library does not tell.
QString lastLibraryError(const SmsLibrary &sms);

// The modem connection: opening and closing it through the library, off
// the window's thread, and where it stands as the library reports it. The
// one owner of whether the modem counts as connected: from a connect the
// library answered until a disconnect, a failed connect, or the library
// giving up on the modem (短信猫没有响应); again once the library has the
// modem back.
class ModemLink
{
public:
    struct ConnectResult
    {
        bool connected = false; // the library answered non-zero
        QString chip;           // the library's description of the modem
        QString reason;         // why not, where the library tells it
        int lanes = 1;          // how many sends may run at a time
    };
    using Connected = std::function<void(const platform::CallOutcome<ConnectResult> &)>;
    using Disconnected = std::function<void(const platform::CallOutcome<void> &)>;

    // Where the connection stands.
    enum class Status {
        Closed,  // not connected
        Ready,   // connected, the modem answers
        Waiting, // a send has waited a second or more for the modem to come back
        Gone,    // the library gave up on it: sends fail until it is back
    };

    ModemLink(const SmsLibrary &sms, platform::BackgroundCalls &calls, const char *vendor, int baud);

    // Connects on `port`; `then` runs on `context`'s thread.
    void connectModem(QObject *context, int port, Connected then);
    // Always calls the library, connected or not.
    void disconnectModem(QObject *context, Disconnected then);
    // The program ends, once no call runs on the lane any more: where a
    // connection may be open, the library lets go of the modems, and its
    // own threads end with it. Left running, Windows would end them where
    // they stand as the process exits, and the unloading of the C++ runtime
    // could then wait for ever for a lock one of them held.
    void endConnection();

    Status status() const { return m_status; }
    // A send may be handed to the library: connected, and the modem
    // answers or is waited for.
    bool connected() const { return m_status == Status::Ready || m_status == Status::Waiting; }
    // The modems in the library's words as they stand now ("2/2 个: …").
    const QString &description() const { return m_description; }

    // Asks the library now, not only at the next tick.
    void refresh();
    // Runs on the window's thread whenever the status or the description
    // changes.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    void enter(Status status);

    const SmsLibrary &m_sms;
    platform::BackgroundCalls &m_calls;
    const char *m_vendor;
    int m_baud;
    Status m_status = Status::Closed;
    bool m_mayBeOpen = false; // a connect was asked for, and no disconnect or failure answered since
    QString m_description;
    QTimer m_watch;
    std::function<void()> m_changed;
};
