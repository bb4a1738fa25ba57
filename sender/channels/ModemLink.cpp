#include "sender/channels/ModemLink.h"

#include "platform/core/AnsiText.h"

#include <QByteArray>

namespace {

// The library answers its status at once, from any thread: the window's
// looks four times a second while connected.
constexpr int kWatchMilliseconds = 250;
constexpr int kWaitingAfterSeconds = 1;
// A device's lines are a few short values; more is not read.
constexpr int kMaxDeviceBytes = 64 * 1024;
// More devices than a port could have are not asked for.
constexpr int kMaxDevices = 256;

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

bool ModemLink::Device::operator==(const Device &other) const
{
    return number == other.number && path == other.path && ready == other.ready && imsi == other.imsi && signal == other.signal
        && registered == other.registered && held == other.held;
}

std::optional<ModemLink::Device> ModemLink::Device::parse(int number, const QByteArray &lines)
{
    if (lines.isEmpty())
        return std::nullopt;
    Device device;
    device.number = number;
    for (const QByteArray &line : lines.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        bool ok = false;
        const int integer = value.toInt(&ok);
        if (name == "device")
            device.path = platform::ansi::toUnicode(value);
        else if (name == "imsi")
            device.imsi = platform::ansi::toUnicode(value);
        else if (name == "ready" && ok)
            device.ready = integer != 0;
        else if (name == "signal" && ok)
            device.signal = integer;
        else if (name == "registered" && ok)
            device.registered = integer;
        else if (name == "held" && ok)
            device.held = integer != 0;
    }
    return device;
}

std::optional<ModemLink::Device> ModemLink::askDevice(const SmsLibrary &sms, int number)
{
    if (!sms.Sms_Modem || number < 0)
        return std::nullopt;
    QByteArray lines(512, '\0');
    const int length = sms.Sms_Modem(number, lines.data(), static_cast<int>(lines.size()));
    if (length <= 0)
        return std::nullopt;
    if (length >= lines.size()) {
        // Cut to fit and terminated: asked again with room for the whole.
        lines = QByteArray(qMin(length, kMaxDeviceBytes) + 1, '\0');
        sms.Sms_Modem(number, lines.data(), static_cast<int>(lines.size()));
    }
    return Device::parse(number, QByteArray(lines.constData()));
}

void ModemLink::enter(Status status)
{
    m_status = status;
    if (status == Status::Closed)
        m_watch.stop();
    else if (m_sms.Sms_Status || m_sms.Sms_Describe || tellsDevices(m_sms))
        m_watch.start();
}

void ModemLink::refreshDevices()
{
    QList<Device> devices;
    if (m_status != Status::Closed && tellsDevices(m_sms)) {
        const int count = qBound(0, m_sms.Sms_Devices(), kMaxDevices);
        for (int number = 0; number < count; ++number) {
            if (const std::optional<Device> device = askDevice(m_sms, number))
                devices << *device;
        }
    }
    if (devices == m_devices)
        return;
    m_devices = devices;
    if (m_devicesChanged)
        m_devicesChanged();
}

void ModemLink::refresh()
{
    if (m_status == Status::Closed)
        return;
    refreshDevices();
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
            refreshDevices();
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
            refreshDevices();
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
