#pragma once

#include "sender/channels/SmsLibrary.h"
#include "tests/support/SimulatedClock.h"

#include <QByteArray>
#include <QList>

#include <mutex>
#include <vector>

// A pool of modems as the modem library presents it, in memory: each with
// its SIM (an IMSI), a hold, and a network that bars it after a number of
// sends if the test says so. A send takes the first free device that is
// not held, as the library does, and takes `sendMs` of the simulated clock.
// A send that finds no such device is a fault of the caller's dispatch:
// it is recorded, and not sent.
struct FakeModemPool
{
    struct Device
    {
        QByteArray imsi;
        bool held = false;
        bool busy = false;
        int sent = 0;
        int barAfter = -1; // refuses every send after this many (+CMS ERROR barCode)
        int barCode = 21;
    };
    struct Send
    {
        QByteArray number;
        int device = -1;
        QByteArray imsi;
        qint64 at = 0; // when its outcome was known
        bool sent = false;
    };

    FakeModemPool(SimulatedClock &clock, int count) : m_clock(clock)
    {
        for (int i = 0; i < count; ++i)
            devices.push_back(Device{QByteArray("46000") + QByteArray::number(1000000000 + i)});
    }

    SimulatedClock &m_clock;
    qint64 sendMs = 500;
    std::vector<Device> devices;
    std::mutex mutex;
    std::vector<Send> sends;
    QStringList faults; // sends no device could take
    std::function<void(const QByteArray &number)> duringSend;

    static int &lastDevice()
    {
        thread_local int device = -1;
        return device;
    }
    static int &lastRefusal()
    {
        thread_local int refusal = -1;
        return refusal;
    }

    QList<QByteArray> sentNumbers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<QByteArray> out;
        for (const Send &s : sends) {
            if (s.sent)
                out << s.number;
        }
        return out;
    }

    SmsLibrary library()
    {
        SmsLibrary sms;
        sms.Sms_Connection = [this](const char *, int, int, char **chip, int *) {
            // A new connect clears the holds.
            std::lock_guard<std::mutex> lock(mutex);
            for (Device &device : devices)
                device.held = false;
            *chip = const_cast<char *>("Fake pool");
            return 1;
        };
        sms.Sms_Disconnection = [] { return 1; };
        sms.Sms_Send = [this](const char *number, const char *) { return send(number); };
        sms.Sms_LastError = [] { return lastRefusal() >= 0 ? "网络拒绝 (+CMS ERROR: 21)" : ""; };
        sms.Sms_Status = [](int *away, int *) {
            if (away)
                *away = 0;
            return 0;
        };
        sms.Sms_StopWaiting = [](int) { return 1; };
        sms.Sms_Modems = [this] { return static_cast<int>(devices.size()); };
        sms.Sms_Devices = [this] { return static_cast<int>(devices.size()); };
        sms.Sms_LastDevice = [] {
            thread_local QByteArray path;
            path = lastDevice() >= 0 ? QByteArray("/dev/fake") + QByteArray::number(lastDevice()) : QByteArray();
            return path.constData();
        };
        sms.Sms_Modem = [this](int device, char *buffer, int size) {
            std::lock_guard<std::mutex> lock(mutex);
            if (device < 0 || device >= static_cast<int>(devices.size()))
                return 0;
            const Device &d = devices[static_cast<std::size_t>(device)];
            const QByteArray lines = "device=/dev/fake" + QByteArray::number(device) + "\nready=1\nimsi=" + d.imsi
                + "\nsignal=20\nregistered=1\nheld=" + QByteArray::number(d.held ? 1 : 0) + "\n";
            qstrncpy(buffer, lines.constData(), static_cast<size_t>(size));
            return static_cast<int>(lines.size());
        };
        sms.Sms_Hold = [this](int device, int held) {
            std::lock_guard<std::mutex> lock(mutex);
            if (device < 0 || device >= static_cast<int>(devices.size()))
                return 0;
            devices[static_cast<std::size_t>(device)].held = held != 0;
            return 1;
        };
        sms.Sms_LastRefusal = [] { return lastRefusal(); };
        sms.Sms_LastDeviceNumber = [] { return lastDevice(); };
        return sms;
    }

private:
    int send(const char *number)
    {
        if (duringSend)
            duringSend(QByteArray(number));
        int chosen = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t d = 0; d < devices.size(); ++d) {
                if (!devices[d].held && !devices[d].busy) {
                    chosen = static_cast<int>(d);
                    break;
                }
            }
            lastDevice() = chosen;
            lastRefusal() = -1;
            if (chosen < 0) {
                faults << QString::fromLatin1(number);
                return SMS_NOT_SENT;
            }
            devices[static_cast<std::size_t>(chosen)].busy = true;
        }
        m_clock.advance(sendMs);
        std::lock_guard<std::mutex> lock(mutex);
        Device &d = devices[static_cast<std::size_t>(chosen)];
        d.busy = false;
        const bool barred = d.barAfter >= 0 && d.sent >= d.barAfter;
        if (barred)
            lastRefusal() = d.barCode;
        else
            ++d.sent;
        sends.push_back(Send{QByteArray(number), chosen, d.imsi, m_clock.now(), !barred});
        return barred ? SMS_NOT_SENT : SMS_SENT;
    }
};
