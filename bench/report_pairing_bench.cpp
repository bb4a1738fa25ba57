// Pairing a shop's status reports: a journal holding DAYS days of runs of
// COUNT numbers each (sent, their reports settled long ago), then today's
// run of COUNT numbers sent on four modems (references 0-255 on each), and
// COUNT reports for them kept in batches as Ostrel's inbox keeps them, in
// an order of their own. Prints the milliseconds of the pairing in all,
// per report, and how many paired right.
// Usage: report_pairing_bench FOLDER COUNT DAYS
#include "sender/record/SendRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: report_pairing_bench FOLDER COUNT DAYS\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const int days = std::atoi(argv[3]);
    const QStringList devices{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB4", "/dev/ttyUSB6"};
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 day = 24LL * 60 * 60 * 1000;
    {
        // The history, written straight into the journal: each day's run
        // sent on the four modems, its reports come.
        const QString path = QDir(folder).filePath(SendJournal::kFileName);
        {
            SendJournal journal(path);
            for (int d = days; d >= 1; --d) {
                const qint64 at = now - d * day;
                const SendJournal::Started run =
                    journal.startRun(kModemChannel, QStringLiteral("第%1天").arg(d), numbers, SendState::Sent, at);
                journal.closeRun(run.run, at);
            }
        }
        platform::sqlite::Database db(path);
        db.exec("UPDATE numbers SET device = '/dev/ttyUSB' || ((position % 4) * 2), reference = (position / 4) % 256,"
                " delivery = 2, delivery_logged = 1");
    }
    SendRecord record(folder);
    record.open();
    const SendRecord::Run run = record.startRun(kModemChannel, QStringLiteral("会员日"), numbers);
    for (int i = 0; i < count; ++i)
        record.outcome(run, i, SendOutcome::sent(), devices.at(i % 4), (i / 4) % 256);
    QList<ReceivedItem> reports;
    for (int i = 0; i < count; ++i) {
        ReceivedItem r;
        r.id = i + 1;
        r.kind = ReceivedItem::Kind::Report;
        r.device = devices.at(i % 4);
        r.reference = (i / 4) % 256;
        r.recipient = QStringLiteral("+86") + numbers.at(i);
        r.status = 0;
        r.pdu = QStringLiteral("%1").arg(i, 12, 16, QLatin1Char('0'));
        r.discharged = QDateTime::currentDateTime();
        reports << r;
    }
    // In an order of their own, as the network sends them.
    for (qsizetype i = reports.size() - 1; i > 0; --i)
        reports.swapItemsAt(i, QRandomGenerator::global()->bounded(i + 1));
    QElapsedTimer timer;
    timer.start();
    for (qsizetype from = 0; from < reports.size(); from += 500)
        record.keep(reports.mid(from, 500));
    const double ms = timer.nsecsElapsed() / 1e6;
    const SendJournal::Deliveries d = record.deliveries(run.id);
    std::printf("%.0f %.3f %d\n", ms, ms / count, d.delivered);
    return 0;
}
