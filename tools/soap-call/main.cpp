// Calls one operation of the SMS gateway's contract with Ostrel's SOAP
// client and prints the result text (or the failure, exit code 1).
//   soap-call URL OPERATION [ARGUMENT...]
//   soap-call --repeat N URL OPERATION [ARGUMENT...]   median time per call
//   soap-call --dump-request FILE URL OPERATION [ARGUMENT...]
// Options for tests: --ca-file FILE (certificates trusted in place of the
// system's), --connect-timeout S, --idle-timeout S, --total-timeout S.
// A failure prints its kind and message ("ESOAPHTTPException: ...").
// Byte-array arguments are given as text and sent as its UTF-8 bytes.

#include "platform/core/Failure.h"
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapExceptions.h"
#include "sender/channels/Service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace platform::soap;

namespace {

const char *kindOf(const platform::Failure &failure)
{
    if (dynamic_cast<const ESOAPHTTPException *>(&failure))
        return "ESOAPHTTPException";
    if (dynamic_cast<const EDOMParseError *>(&failure))
        return "EDOMParseError";
    if (dynamic_cast<const ESOAPDomConvertError *>(&failure))
        return "ESOAPDomConvertError";
    if (dynamic_cast<const ERemotableException *>(&failure))
        return "ERemotableException";
    return "Failure";
}

std::chrono::milliseconds seconds(const QString &text)
{
    return std::chrono::milliseconds(static_cast<long long>(text.toDouble() * 1000));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int repeat = 0;
    QString dump;
    TransportSettings settings;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (args.isEmpty())
            break;
        const QString value = args.takeFirst();
        if (option == QLatin1String("--repeat"))
            repeat = value.toInt();
        else if (option == QLatin1String("--dump-request"))
            dump = value;
        else if (option == QLatin1String("--ca-file"))
            settings.trustedCertificatesFile = value;
        else if (option == QLatin1String("--connect-timeout"))
            settings.connect = seconds(value);
        else if (option == QLatin1String("--idle-timeout"))
            settings.idle = seconds(value);
        else if (option == QLatin1String("--total-timeout"))
            settings.total = seconds(value);
        else
            args.clear(); // an unknown option: show the usage
    }
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: soap-call [--repeat N] [--dump-request FILE] [--ca-file FILE] [--connect-timeout S]\n"
                     "                 [--idle-timeout S] [--total-timeout S] URL OPERATION [ARGUMENT...]\n");
        return 2;
    }
    const QString url = args.takeFirst();
    const QString operationName = args.takeFirst();

    RegisterService1Soap();
    THTTPRIO rio;
    rio.setTransportSettings(settings);
    rio.HTTPWebNode.UseUTF8InHeader = true;
    const InterfaceInfo service = rio.bind(QStringLiteral("Service1Soap"));
    const Operation *operation = service.operation(operationName);
    if (!operation) {
        std::fprintf(stderr, "no operation %s\n", qPrintable(operationName));
        return 2;
    }
    QList<Argument> arguments;
    for (qsizetype i = 0; i < operation->parameters.size(); ++i) {
        const QString value = args.value(i);
        if (operation->parameters.at(i).type == ParamType::Bytes)
            arguments << Argument(value.toUtf8());
        else
            arguments << Argument(value);
    }
    if (!dump.isEmpty()) {
        QFile f(dump);
        if (f.open(QIODevice::WriteOnly))
            f.write(buildRequest(service, *operation, arguments));
    }

    try {
        rio.setURL(url);
        if (repeat > 0) {
            std::vector<double> ms;
            for (int i = 0; i < repeat; ++i) {
                QElapsedTimer t;
                t.start();
                rio.setURL(url); // as the window does before every call
                rio.invoke(service, operationName, arguments);
                ms.push_back(t.nsecsElapsed() / 1e6);
            }
            std::sort(ms.begin(), ms.end());
            std::printf("%.3f\n", ms[ms.size() / 2]);
            return 0;
        }
        const QString result = rio.invoke(service, operationName, arguments);
        std::printf("%s\n", result.toUtf8().constData());
        return 0;
    } catch (const platform::Failure &failure) {
        std::fprintf(stderr, "%s: %s\n", kindOf(failure), failure.what());
        return 1;
    }
}
