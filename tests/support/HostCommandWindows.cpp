#include "tests/support/HostCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

// One request a line, one answer a line, as JSON: {"token", "program",
// "arguments", "input"} and {"started", "exit", "out", "err"}, the bytes in
// base64. $SUITE_HOST_COMMANDS is "PORT:TOKEN" on 127.0.0.1.
HostCommandRun runHostCommand(const QString &program, const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    HostCommandRun run;
    const QStringList bridge = qEnvironmentVariable("SUITE_HOST_COMMANDS").split(QLatin1Char(':'));
    if (bridge.size() != 2) {
        run.err = "no bridge to the host's programs: run the Windows tests through tools/test-windows";
        return run;
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(bridge.at(0).toUInt()));
    if (!socket.waitForConnected(timeoutMs)) {
        run.err = "the bridge to the host's programs does not answer: " + socket.errorString().toUtf8();
        return run;
    }
    const QJsonObject request{{"token", bridge.at(1)},
                              {"program", program},
                              {"arguments", QJsonArray::fromStringList(arguments)},
                              {"input", QString::fromLatin1(input.toBase64())}};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            break;
        answer += socket.readAll();
    }
    const QJsonObject reply = QJsonDocument::fromJson(answer).object();
    run.started = reply.value(QStringLiteral("started")).toBool();
    run.exitCode = reply.value(QStringLiteral("exit")).toInt(-1);
    run.out = QByteArray::fromBase64(reply.value(QStringLiteral("out")).toString().toLatin1());
    run.err = QByteArray::fromBase64(reply.value(QStringLiteral("err")).toString().toLatin1());
    return run;
}
