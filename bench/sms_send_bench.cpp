// Sends COUNT messages through the modem library on port 1 and prints the
// median time per message. The library is loaded from LIBRARY, whose
// folder holds the sms.ini that maps port 1.
// Usage: sms_send_bench LIBRARY COUNT

#include "sms/sms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: sms_send_bench LIBRARY COUNT\n");
        return 2;
    }
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    using Connection = decltype(&Sms_Connection);
    using Send = decltype(&Sms_Send);
    using Disconnection = decltype(&Sms_Disconnection);
    auto connection = reinterpret_cast<Connection>(library.resolve("Sms_Connection"));
    auto send = reinterpret_cast<Send>(library.resolve("Sms_Send"));
    auto disconnection = reinterpret_cast<Disconnection>(library.resolve("Sms_Disconnection"));
    if (!connection || !send || !disconnection) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    char *chip = nullptr;
    int reserved = 0;
    if (!connection("bench", 1, 9600, &chip, &reserved)) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    const int count = std::atoi(argv[2]);
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray number = "1380000" + QByteArray::number(i).rightJustified(4, '0');
        QElapsedTimer t;
        t.start();
        if (send(number.constData(), "Bench message 0123456789") != 1)
            ++failed;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    disconnection();
    std::sort(ms.begin(), ms.end());
    std::printf("%.3f %d\n", ms[ms.size() / 2], failed);
    return failed ? 1 : 0;
}
