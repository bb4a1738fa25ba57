#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/channels/SmsLibrary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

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

    // One modem of the port as the library tells it (Sms_Modem).
    struct Device
    {
        int number = 0; // 0 .. Sms_Devices()-1, in the order sms.ini names them
        QString path;
        bool ready = false;
        QString imsi;        // empty when the modem gave none
        int signal = 99;     // rssi 0-31, 99 unknown
        int registered = -1; // 1 registered, 0 not, -1 unknown
        bool held = false;   // takes no send now (Sms_Hold)

        // A SIM is known by its IMSI, wherever it is plugged in; the
        // device path only when the modem gives none.
        QString sim() const { return imsi.isEmpty() ? path : imsi; }
        bool operator==(const Device &other) const;
        // The library's lines about device `number`; nullopt for none.
        static std::optional<Device> parse(int number, const QByteArray &lines);
    };
    // Asks the library about one device now, from any thread.
    static std::optional<Device> askDevice(const SmsLibrary &sms, int number);
    // Whether the library tells the modems of a pool apart (which one took
    // a send, and its SIM); otherwise a port counts as one SIM.
    static bool tellsDevices(const SmsLibrary &sms) { return sms.Sms_Modem && sms.Sms_Devices && sms.Sms_LastDeviceNumber; }
    // The devices of the port connected now, as last asked; empty when the
    // library does not tell them, or nothing is connected.
    const QList<Device> &devices() const { return m_devices; }
    // Runs on the window's thread whenever a device changes (a SIM moved,
    // a hold set or cleared, a modem came or went).
    void setDevicesChanged(std::function<void()> changed) { m_devicesChanged = std::move(changed); }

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
    void refreshDevices();

    const SmsLibrary &m_sms;
    platform::BackgroundCalls &m_calls;
    const char *m_vendor;
    int m_baud;
    Status m_status = Status::Closed;
    bool m_mayBeOpen = false; // a connect was asked for, and no disconnect or failure answered since
    QString m_description;
    QTimer m_watch;
    std::function<void()> m_changed;
    QList<Device> m_devices;
    std::function<void()> m_devicesChanged;
};
