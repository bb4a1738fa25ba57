#pragma once

#include "platform/soap/HttpTransport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// The SMS gateway simulator of tools/gateway-sim on 127.0.0.1, for the time
// this object lives.
class GatewaySimulator
{
public:
    explicit GatewaySimulator(const QStringList &options = {})
    {
        const QString portFile = m_dir.filePath(QStringLiteral("port"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(GATEWAY_SIM_SCRIPT), QStringLiteral("--port-file"), portFile} + options);
        for (int i = 0; i < 300 && !QFileInfo::exists(portFile); ++i)
            QThread::msleep(20);
        QFile f(portFile);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("the gateway simulator did not start");
        m_port = f.readAll().toInt();
        m_tls = options.contains(QStringLiteral("--tls-cert"));
    }
    ~GatewaySimulator()
    {
        m_process.terminate();
        m_process.waitForFinished(3000);
    }

    int port() const { return m_port; }
    QString url(const QString &path = QStringLiteral("/Service1.asmx")) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(m_port)
            .arg(path);
    }

    // Certificates to trust for the control calls to a simulator on HTTPS.
    void trustForControl(const QString &certificatesFile) { m_controlCa = certificatesFile; }

    // Queues canned replies (see the simulator's description).
    void script(const QJsonArray &replies) { control(QStringLiteral("/_script"), QJsonDocument(replies).toJson()); }
    void reset() { control(QStringLiteral("/_reset"), "{}"); }

    // Every gateway request so far, oldest first.
    QJsonArray requests() { return QJsonDocument::fromJson(control(QStringLiteral("/_log"), "{}")).array(); }

private:
    QByteArray control(const QString &path, const QByteArray &body)
    {
        platform::soap::TransportSettings settings;
        settings.trustedCertificatesFile = m_controlCa;
        platform::soap::HttpTransport transport(settings);
        platform::soap::HttpRequest request;
        request.url = url(path);
        request.body = body;
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.userAgent = "test";
        return transport.post(request).body;
    }

    QString m_controlCa;
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    bool m_tls = false;
};
