#pragma once

#include "platform/core/AnsiText.h"
#include "sms/sms.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The GSM modem simulator of tools/modem-sim on a pseudo-terminal, for the
// time this object lives. `device()` is the path to open; `messages()`
// what reached it.
class ModemSimulator
{
public:
    explicit ModemSimulator(const QStringList &options = {}) : m_options(options)
    {
        m_link = m_dir.filePath(QStringLiteral("modem"));
        m_log = m_dir.filePath(QStringLiteral("messages.jsonl"));
        plugIn();
    }
    ~ModemSimulator() { unplug(); }

    // The modem leaves: the line hangs up and the device goes away.
    void unplug()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    // A modem (as new, options as before) appears at the same device path.
    void plugIn(const QStringList &options)
    {
        m_options = options;
        plugIn();
    }
    void plugIn()
    {
        // A link left by a simulator that went without removing it.
        if (QFileInfo(m_link).isSymLink())
            QFile::remove(m_link);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(MODEM_SIM_SCRIPT), QStringLiteral("--link"), m_link, QStringLiteral("--log"), m_log}
                + m_options);
        for (int i = 0; i < 200 && !QFileInfo(m_link).isSymLink(); ++i)
            QThread::msleep(20);
        if (!QFileInfo(m_link).isSymLink())
            qFatal("the modem simulator did not start");
    }

    QString device() const { return m_link; }
    QString canonicalDevice() const { return QFileInfo(m_link).canonicalFilePath(); }

    // Every message the simulator received, in order.
    QList<QJsonObject> messages() const
    {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QLatin1String("number")))
                out << o;
        }
        return out;
    }

    // Every command line it received, in order (a PDU is no command).
    QStringList commands() const
    {
        QStringList out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QLatin1String("command")))
                out << o.value(QLatin1String("command")).toString();
        }
        return out;
    }

    // Every entry of its log that has `key`, in order: "store full" (an
    // item the full store could not take), "store" (its fill as it
    // changes), "deleted", "acknowledged", "refused send" ...
    QList<QJsonObject> logEntries(const QString &key) const
    {
        QList<QJsonObject> out;
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(key))
                out << o;
        }
        return out;
    }
    // How many items its store holds now, and held at most (as last logged).
    int storeUsed() const
    {
        const QList<QJsonObject> fills = logEntries(QStringLiteral("store"));
        return fills.isEmpty() ? 0 : fills.last().value(QLatin1String("store")).toInt();
    }
    int storeHighWater() const
    {
        const QList<QJsonObject> fills = logEntries(QStringLiteral("store"));
        return fills.isEmpty() ? 0 : fills.last().value(QLatin1String("high")).toInt();
    }

    QStringList numbers() const
    {
        QStringList out;
        for (const QJsonObject &m : messages())
            out << m.value(QLatin1String("number")).toString();
        return out;
    }

private:
    QStringList m_options;
    QTemporaryDir m_dir;
    QString m_link;
    QString m_log;
    QProcess m_process;
};

// A copy of the modem library in a folder of its own, loaded at run time,
// with "sms.ini" beside it mapping port 1 to the given device.
class LoadedSmsLibrary
{
public:
    LoadedSmsLibrary()
    {
        m_path = m_dir.filePath(QStringLiteral("libsms.so"));
        QFile::copy(QStringLiteral(SMS_LIBRARY_FILE), m_path);
        m_library.setFileName(m_path);
        if (!m_library.load())
            qFatal("cannot load %s: %s", qPrintable(m_path), qPrintable(m_library.errorString()));
        connection = reinterpret_cast<Connection>(m_library.resolve("Sms_Connection"));
        send = reinterpret_cast<Send>(m_library.resolve("Sms_Send"));
        disconnection = reinterpret_cast<Disconnection>(m_library.resolve("Sms_Disconnection"));
        lastError = reinterpret_cast<LastError>(m_library.resolve("Sms_LastError"));
        status = reinterpret_cast<Status>(m_library.resolve("Sms_Status"));
        stopWaiting = reinterpret_cast<StopWaiting>(m_library.resolve("Sms_StopWaiting"));
        modems = reinterpret_cast<Modems>(m_library.resolve("Sms_Modems"));
        lastDevice = reinterpret_cast<LastDevice>(m_library.resolve("Sms_LastDevice"));
        devices = reinterpret_cast<Devices>(m_library.resolve("Sms_Devices"));
        describe = reinterpret_cast<Describe>(m_library.resolve("Sms_Describe"));
        lastReference = reinterpret_cast<LastReference>(m_library.resolve("Sms_LastReference"));
        received = reinterpret_cast<Received>(m_library.resolve("Sms_Received"));
        kept = reinterpret_cast<Kept>(m_library.resolve("Sms_Kept"));
        modem = reinterpret_cast<Modem>(m_library.resolve("Sms_Modem"));
        hold = reinterpret_cast<Hold>(m_library.resolve("Sms_Hold"));
        allow = reinterpret_cast<Allow>(m_library.resolve("Sms_Allow"));
        lastRefusal = reinterpret_cast<LastRefusal>(m_library.resolve("Sms_LastRefusal"));
        lastDeviceNumber = reinterpret_cast<LastDeviceNumber>(m_library.resolve("Sms_LastDeviceNumber"));
        if (!connection || !send || !disconnection || !lastError || !status || !stopWaiting || !modems || !lastDevice || !devices
            || !describe || !lastReference || !received || !kept || !modem || !hold || !allow || !lastRefusal
            || !lastDeviceNumber)
            qFatal("the modem library lacks an export");
    }
    // What Sms_Describe says now, decoded.
    QString description() const
    {
        char text[512];
        describe(text, sizeof text);
        return platform::ansi::toUnicode(QByteArray(text));
    }
    // What Sms_Modem says of device `index` now, decoded; empty for none.
    QString modemLines(int index) const
    {
        char text[512];
        return modem(index, text, sizeof text) > 0 ? platform::ansi::toUnicode(QByteArray(text)) : QString();
    }
    // One of its fields ("registered", "ready" ...).
    QString modemField(int index, const QString &name) const
    {
        for (const QString &line : modemLines(index).split(QLatin1Char('\n'))) {
            if (line.startsWith(name + QLatin1Char('=')))
                return line.mid(name.size() + 1);
        }
        return QString();
    }
    ~LoadedSmsLibrary()
    {
        disconnection();
        m_library.unload();
    }

    void configure(const QByteArray &iniText)
    {
        QFile f(m_dir.filePath(QStringLiteral("sms.ini")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write sms.ini");
        f.write(iniText);
    }
    // Without a reconnect time, a modem that went away is not waited for.
    // Several devices, separated by ";", make a pool.
    void mapPort1(const QString &device, int commandSeconds = 2, int sendSeconds = 3, double reconnectSeconds = 0)
    {
        configure(QStringLiteral("[Ports]\r\n1=%1\r\n[Timeouts]\r\nCommandSeconds=%2\r\nSendSeconds=%3\r\n"
                                 "ReconnectSeconds=%4\r\n")
                      .arg(device)
                      .arg(commandSeconds)
                      .arg(sendSeconds)
                      .arg(reconnectSeconds)
                      .toUtf8());
    }

    // The types of the library's own declarations.
    using Connection = decltype(&Sms_Connection);
    using Send = decltype(&Sms_Send);
    using Disconnection = decltype(&Sms_Disconnection);
    using LastError = decltype(&Sms_LastError);
    using Status = decltype(&Sms_Status);
    using StopWaiting = decltype(&Sms_StopWaiting);
    using Modems = decltype(&Sms_Modems);
    using LastDevice = decltype(&Sms_LastDevice);
    using Devices = decltype(&Sms_Devices);
    using Describe = decltype(&Sms_Describe);
    using LastReference = decltype(&Sms_LastReference);
    using Received = decltype(&Sms_Received);
    using Kept = decltype(&Sms_Kept);
    using Modem = decltype(&Sms_Modem);
    using Hold = decltype(&Sms_Hold);
    using Allow = decltype(&Sms_Allow);
    using LastRefusal = decltype(&Sms_LastRefusal);
    using LastDeviceNumber = decltype(&Sms_LastDeviceNumber);
    Connection connection = nullptr;
    Send send = nullptr;
    Disconnection disconnection = nullptr;
    LastError lastError = nullptr;
    Status status = nullptr;
    StopWaiting stopWaiting = nullptr;
    Devices devices = nullptr;
    Describe describe = nullptr;
    LastReference lastReference = nullptr;
    Received received = nullptr;
    Kept kept = nullptr;
    Modem modem = nullptr;
    Hold hold = nullptr;
    Allow allow = nullptr;
    LastRefusal lastRefusal = nullptr;
    LastDeviceNumber lastDeviceNumber = nullptr;

    // The next item received, as the library hands it over; empty when none
    // waits.
    QByteArray takeReceivedLines() const
    {
        QByteArray buffer(4096, '\0');
        int length = received(buffer.data(), int(buffer.size()));
        if (length < 0) {
            buffer.resize(-length);
            length = received(buffer.data(), int(buffer.size()));
        }
        return length > 0 ? buffer.left(length) : QByteArray();
    }
    // The next item received, as name and value; empty when none waits.
    QMap<QString, QString> takeReceived() const
    {
        QByteArray buffer(4096, '\0');
        const int length = received(buffer.data(), int(buffer.size()));
        QMap<QString, QString> fields;
        if (length <= 0)
            return fields;
        for (const QByteArray &line : buffer.left(length).split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                fields.insert(QString::fromLatin1(line.left(equals)), platform::ansi::toUnicode(line.mid(equals + 1)));
        }
        return fields;
    }
    Modems modems = nullptr;
    LastDevice lastDevice = nullptr;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QLibrary m_library;
};
