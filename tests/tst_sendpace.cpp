#include "sender/sends/RunEstimate.h"
#include "sender/sends/RunPacer.h"
#include "sender/sends/SendTexts.h"
#include "sender/sends/SimLedger.h"
#include "tests/support/PoolRun.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/SendLogLines.h"

#include <QtTest>

Q_DECLARE_METATYPE(RunPacer::Why)

namespace {

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

// Monday 4 January 2027, local time.
QDateTime monday(int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2027, 1, 4), QTime(hour, minute, second));
}

SendLimits limitsOf(const QStringList &settings)
{
    SendLimits limits;
    for (const QString &setting : settings) {
        const QString why = setLimit(limits, setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        if (!why.isEmpty())
            qFatal("%s: %s", qPrintable(setting), qPrintable(why));
    }
    return limits;
}

QStringList mobiles(int count, int first = 1)
{
    QStringList numbers;
    for (int i = first; i < first + count; ++i)
        numbers << QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
    return numbers;
}

} // namespace

// How a modem run keeps each SIM within its budgets and the sending hours:
// the count of each SIM's handovers, the plan of what may go now, the
// estimate of the end, and the run itself over a pool of fake modems on a
// simulated clock.
class TestSendPace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef Q_OS_UNIX
        // While TZ is unset, glibc reads /etc/localtime again at each
        // tzset, and a simulated week asks for the local time millions of
        // times: the same zone, named, is read once.
        if (!qEnvironmentVariableIsSet("TZ"))
            qputenv("TZ", ":/etc/localtime");
        // The journal syncs each commit; a week of them, on a RAM disk
        // where there is one, takes seconds instead of a minute. What a
        // sync keeps is tested with the journal.
        if (!qEnvironmentVariableIsSet("TMPDIR") && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            qputenv("TMPDIR", "/dev/shm");
#endif
    }
    // A SIM's handovers in the last 60 minutes and 24 hours, what it may
    // still hand over, and when it may again.
    void theLedgerCountsEachWindow()
    {
        SimLedger ledger;
        const qint64 start = monday(10).toMSecsSinceEpoch();
        const SendLimits limits = limitsOf({"PerSimHour=3", "PerSimDay=5"});
        for (const qint64 at : {0LL, 10 * kMinute, 20 * kMinute})
            ledger.add(QStringLiteral("a"), start + at);
        QCOMPARE(ledger.left(QStringLiteral("a"), start + 30 * kMinute, limits), 0);
        QCOMPARE(ledger.left(QStringLiteral("b"), start + 30 * kMinute, limits), 3);
        bool byDay = true;
        // The first leaves the hour 60 minutes after it was counted.
        QCOMPARE(ledger.freesAt(QStringLiteral("a"), start + 30 * kMinute, limits, &byDay), start + kHour);
        QVERIFY(!byDay);
        QCOMPARE(ledger.left(QStringLiteral("a"), start + kHour - 1, limits), 0);
        QCOMPARE(ledger.left(QStringLiteral("a"), start + kHour, limits), 1);
        // Two more an hour later: the day's budget of five is spent.
        ledger.add(QStringLiteral("a"), start + 2 * kHour);
        ledger.add(QStringLiteral("a"), start + 2 * kHour + kMinute);
        QCOMPARE(ledger.left(QStringLiteral("a"), start + 3 * kHour + 30 * kMinute, limits), 0);
        QCOMPARE(ledger.freesAt(QStringLiteral("a"), start + 3 * kHour + 30 * kMinute, limits, &byDay),
                 start + SimLedger::kDayMs);
        QVERIFY(byDay);
        // Added out of order, as lanes end: counted all the same.
        ledger.add(QStringLiteral("c"), start + 5 * kMinute);
        ledger.add(QStringLiteral("c"), start + 1 * kMinute);
        QCOMPARE(ledger.count(QStringLiteral("c"), start + 2 * kMinute), 1);
    }

    // The plan: as many sends in flight as modems whose SIM could afford
    // them all; the others held; nothing when none may send, with why and
    // until when.
    void thePlan_data()
    {
        QTest::addColumn<QString>("settings");  // [Limits]
        QTest::addColumn<QString>("at");        // HH:mm on Monday
        QTest::addColumn<QList<int>>("spent");  // per device: its SIM's handovers in the last minutes
        QTest::addColumn<QList<int>>("paused"); // per device: minutes of pause left (negative: set aside)
        QTest::addColumn<int>("inFlight");
        QTest::addColumn<bool>("steers");
        QTest::addColumn<int>("deal");
        QTest::addColumn<QString>("takes"); // per device: 1 takes sends, 0 held
        QTest::addColumn<RunPacer::Why>("why");
        QTest::addColumn<QString>("until"); // "HH:mm", "tomorrow HH:mm", "" none
        using Why = RunPacer::Why;
        const auto row = [](const char *name, const char *settings, const char *at, QList<int> spent, QList<int> paused,
                            int inFlight, bool steers, int deal, const char *takes, Why why, const char *until) {
            QTest::newRow(name) << QString::fromLatin1(settings) << QString::fromLatin1(at) << spent << paused << inFlight
                                << steers << deal << QString::fromLatin1(takes) << why << QString::fromLatin1(until);
        };
        row("fresh SIMs: one each", "PerSimHour=5", "10:00", {0, 0}, {0, 0}, 0, true, 2, "11", Why::None, "");
        row("one in flight: one more", "PerSimHour=5", "10:00", {0, 0}, {0, 0}, 1, true, 1, "11", Why::None, "");
        row("a SIM with one left, one in flight: no more", "PerSimHour=5", "10:00", {4, 3}, {0, 0}, 1, true, 0, "11", Why::None,
            "");
        row("a SIM with one left takes one alone", "PerSimHour=5", "10:00", {4, 5}, {0, 0}, 0, true, 1, "10", Why::None, "");
        row("both spent: wait for the hour", "PerSimHour=5", "10:00", {5, 5}, {0, 0}, 0, true, 0, "00", Why::HourBudget, "10:30");
        row("the day spent", "PerSimHour=50\nPerSimDay=5", "10:00", {5}, {0}, 0, true, 0, "0", Why::DayBudget, "tomorrow 09:30");
        row("outside the hours", "", "21:00", {0, 0}, {0, 0}, 0, true, 0, "00", Why::Hours, "tomorrow 08:00");
        row("before the hours", "", "07:30", {0}, {0}, 0, true, 0, "0", Why::Hours, "08:00");
        row("an hour that frees after the hours", "PerSimHour=5", "20:40", {5}, {0}, 0, true, 0, "0", Why::HourBudget,
            "tomorrow 08:00");
        row("a pause holds its SIM only", "PerSimHour=5", "10:00", {0, 0}, {1, 0}, 0, true, 1, "01", Why::None, "");
        row("every SIM pauses", "PerSimHour=5", "10:00", {0, 0}, {1, 2}, 0, true, 0, "00", Why::Pause, "10:01");
        row("a card set aside", "PerSimHour=5", "10:00", {0, 0}, {-1, 0}, 0, true, 1, "01", Why::None, "");
        row("the only card set aside", "PerSimHour=5", "10:00", {0}, {-1}, 0, true, 0, "0", Why::SetAside, "tomorrow 08:00");
        row("without holds every modem must afford it", "PerSimHour=5", "10:00", {4, 0}, {0, 0}, 0, false, 1, "11", Why::None,
            "");
        row("without holds one pausing stops all", "PerSimHour=5", "10:00", {0, 0}, {1, 0}, 0, false, 0, "11", Why::Pause,
            "10:01");
    }
    void thePlan()
    {
        QFETCH(QString, settings);
        QFETCH(QString, at);
        QFETCH(QList<int>, spent);
        QFETCH(QList<int>, paused);
        QFETCH(int, inFlight);
        QFETCH(bool, steers);
        QFETCH(int, deal);
        QFETCH(QString, takes);
        QFETCH(RunPacer::Why, why);
        QFETCH(QString, until);
        const SendLimits limits = limitsOf(settings.isEmpty() ? QStringList() : settings.split(QLatin1Char('\n')));
        const qint64 now = QDateTime(QDate(2027, 1, 4), QTime::fromString(at, QStringLiteral("HH:mm"))).toMSecsSinceEpoch();
        SimLedger ledger;
        std::vector<RunPacer::Device> devices;
        for (int d = 0; d < spent.size(); ++d) {
            RunPacer::Device device;
            device.sim = QStringLiteral("sim%1").arg(d);
            // Spent in the half hour before.
            for (int i = 0; i < spent[d]; ++i)
                ledger.add(device.sim, now - 30 * kMinute + i);
            if (paused[d] > 0)
                device.pauseUntil = now + paused[d] * kMinute;
            if (paused[d] < 0)
                device.setAsideUntil = QDateTime(QDate(2027, 1, 5), QTime(0, 0)).toMSecsSinceEpoch();
            devices.push_back(device);
        }
        const RunPacer::Plan plan =
            RunPacer::plan(now, limits, ledger, devices, inFlight, static_cast<int>(devices.size()) - inFlight, steers);
        QCOMPARE(plan.deal, deal);
        QString took;
        for (const bool t : plan.takes)
            took += t ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(took, takes);
        QCOMPARE(plan.why, why);
        QString when;
        if (plan.until > 0) {
            const QDateTime u = QDateTime::fromMSecsSinceEpoch(plan.until);
            when =
                (u.date() == QDate(2027, 1, 4) ? QString() : QStringLiteral("tomorrow ")) + u.toString(QStringLiteral("HH:mm"));
        }
        QCOMPARE(when, until);
    }

    // The estimate: the pace where no budget holds the run; the budgets and
    // the hours where they do.
    void theEstimate_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("sims");
        QTest::addColumn<int>("left");
        QTest::addColumn<double>("seconds"); // per send
        QTest::addColumn<QString>("end");    // Monday's day and time, "d HH:mm"
        QTest::addColumn<int>("slack");      // minutes either side
        QTest::newRow("at the pace") << "" << 2 << 120 << 5.0 << "4 10:05" << 1;
        QTest::newRow("an hour's budget") << "PerSimHour=100" << 1 << 250 << 5.0 << "4 12:10" << 10;
        QTest::newRow("into the next morning") << "PerSimHour=180" << 1 << 900 << 5.0 << "4 14:15" << 10;
        // 7200 a day on eight SIMs; each day's budget frees as the day before's sends turn 24 hours old.
        QTest::newRow("the day's budget, three days and a little") << "" << 8 << 21667 << 4.0 << "7 10:00" << 10;
        QTest::newRow("after the hours") << "Hours=08:00-11:00" << 1 << 300 << 5.0 << "5 08:10" << 10;
    }
    void theEstimate()
    {
        QFETCH(QString, settings);
        QFETCH(int, sims);
        QFETCH(int, left);
        QFETCH(double, seconds);
        QFETCH(QString, end);
        QFETCH(int, slack);
        const SendLimits limits = limitsOf(settings.isEmpty() ? QStringList() : settings.split(QLatin1Char(' ')));
        RunEstimate::Input input;
        input.now = monday(10).toMSecsSinceEpoch();
        input.left = left;
        for (int i = 0; i < sims; ++i)
            input.sims << QStringLiteral("sim%1").arg(i);
        input.secondsPerSend = seconds;
        const std::optional<qint64> estimated = RunEstimate::end(input, limits, SimLedger());
        QVERIFY(estimated);
        const QDateTime expected(QDate(2027, 1, end.section(QLatin1Char(' '), 0, 0).toInt()),
                                 QTime::fromString(end.section(QLatin1Char(' '), 1), QStringLiteral("HH:mm")));
        const qint64 off = (*estimated - expected.toMSecsSinceEpoch()) / kMinute;
        QVERIFY2(qAbs(off) <= slack, qPrintable(QDateTime::fromMSecsSinceEpoch(*estimated).toString(Qt::ISODate)));
        QVERIFY(!RunEstimate::end(RunEstimate::Input{input.now, 5, {}, 5, 0}, limits, SimLedger()));
    }

    void whenTheTabSaysIt_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("said");
        QTest::newRow("today") << monday(11, 23) << QStringLiteral("11:23");
        QTest::newRow("tomorrow") << QDateTime(QDate(2027, 1, 5), QTime(8, 0)) << QStringLiteral("明天 08:00");
        QTest::newRow("the day after") << QDateTime(QDate(2027, 1, 6), QTime(8, 0)) << QStringLiteral("后天 08:00");
        QTest::newRow("within the week") << QDateTime(QDate(2027, 1, 7), QTime(16, 5)) << QStringLiteral("周四 16:05");
        QTest::newRow("a week on") << QDateTime(QDate(2027, 1, 11), QTime(16, 5)) << QStringLiteral("1月11日 16:05");
    }
    void whenTheTabSaysIt()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, said);
        QCOMPARE(SendTexts::when(at.toMSecsSinceEpoch(), monday(10).toMSecsSinceEpoch()), said);
        QCOMPARE(SendTexts::waiting(RunPacer::Why::Hours, QStringLiteral("08:00-21:00"), at.toMSecsSinceEpoch(),
                                    monday(10).toMSecsSinceEpoch(), 120),
                 QStringLiteral("不在发送时段 08:00-21:00, %1 继续 (还有 120 个号码)").arg(said));
    }

    // With the defaults, a run of fewer than 180 numbers a SIM inside the
    // hours goes as before: no wait, no estimate, the same summary.
    void insideItsBudgetsARunGoesAsBefore()
    {
        PoolRun r(monday(10), 1, SendLimits());
        r.pool.sendMs = 5000;
        QCOMPARE(r.send(mobiles(179)), QString());
        bool waited = false;
        bool estimated = false;
        QVERIFY(r.drive([&] {
            waited = waited || r.waiting();
            estimated = estimated || r.sends->progress().end.has_value();
            return !r.sends->busy();
        }));
        QVERIFY(!waited);
        QVERIFY(!estimated);
        QCOMPARE(r.told, QStringList{QStringLiteral("inform:发送完成,成功发送号码:179个;发送失败:0个")});
        QCOMPARE(r.pool.sentNumbers().size(), 179);
    }

    // PerSimHour=5 on a pool of two: the run waits after ten sends, says
    // why and until when, and goes on by itself an hour after the first;
    // the summary comes once, at the end.
    void aPoolWaitsOnceEachSimHasSpentItsHour()
    {
        PoolRun r(monday(10), 2, limitsOf({"PerSimHour=5", "Hours=00:00-24:00"}));
        QCOMPARE(r.send(mobiles(14)), QString());
        QVERIFY(r.drive([&] { return r.waiting(); }));
        QCOMPARE(r.pool.sentNumbers().size(), 10);
        QVERIFY(r.pool.faults.isEmpty());
        const SendController::Progress waiting = r.sends->progress();
        QCOMPARE(waiting.why, RunPacer::Why::HourBudget);
        QCOMPARE(waiting.done, 10);
        // An hour after the first send's end.
        const qint64 first = r.pool.sends.front().at;
        QVERIFY2(waiting.until >= first + kHour && waiting.until <= first + kHour + kMinute,
                 qPrintable(QDateTime::fromMSecsSinceEpoch(waiting.until).toString(Qt::ISODate)));
        QVERIFY(r.told.isEmpty());
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.told, QStringList{QStringLiteral("inform:发送完成,成功发送号码:14个;发送失败:0个")});
        QList<QByteArray> sent = r.pool.sentNumbers();
        std::sort(sent.begin(), sent.end());
        QCOMPARE(sent.size(), 14);
        QCOMPARE(std::adjacent_find(sent.begin(), sent.end()), sent.end());
        QCOMPARE(r.peaks().hour, 5);
        QVERIFY(r.pool.faults.isEmpty());
    }

    // A library without holds, or one that does not tell its modems apart:
    // no SIM goes over its budget all the same, and every number goes once.
    void withoutHoldsNoSimGoesOverItsBudget_data()
    {
        QTest::addColumn<bool>("tellsDevices");
        QTest::addColumn<int>("beforeTheWait"); // at most
        QTest::newRow("no holds: every modem must afford the sends in flight") << true << 10;
        QTest::newRow("modems not told apart: the port is one SIM") << false << 5;
    }
    void withoutHoldsNoSimGoesOverItsBudget()
    {
        QFETCH(bool, tellsDevices);
        QFETCH(int, beforeTheWait);
        PoolRun r(monday(10), 2, limitsOf({"PerSimHour=5", "Hours=00:00-24:00"}));
        r.end();
        r.library.Sms_Hold = {};
        if (!tellsDevices)
            r.library.Sms_Modem = {};
        r.begin();
        QCOMPARE(r.send(mobiles(14)), QString());
        QVERIFY(r.drive([&] { return r.waiting(); }));
        QVERIFY(r.pool.sentNumbers().size() <= beforeTheWait);
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.pool.sentNumbers().size(), 14);
        QVERIFY(r.pool.faults.isEmpty());
        // Each SIM, counted by the fake modems themselves.
        QHash<QByteArray, std::vector<qint64>> bySim;
        for (const FakeModemPool::Send &send : r.pool.sends)
            bySim[tellsDevices ? send.imsi : QByteArray()].push_back(send.at);
        for (const std::vector<qint64> &times : bySim) {
            for (std::size_t i = 0; i < times.size(); ++i) {
                const auto inHour =
                    std::count_if(times.begin(), times.end(), [&](qint64 t) { return t > times[i] - kHour && t <= times[i]; });
                QVERIFY2(inHour <= 5, qPrintable(QString::number(inHour)));
            }
        }
    }

    // A run that meets the end of the sending hours waits for the next
    // morning, and sends nothing in between.
    void theEndOfTheHoursMakesTheRunWaitForTheMorning()
    {
        PoolRun r(monday(20, 59, 50), 1, SendLimits());
        QCOMPARE(r.send(mobiles(30)), QString());
        QVERIFY(r.drive([&] { return r.waiting(); }));
        const SendController::Progress waiting = r.sends->progress();
        QCOMPARE(waiting.why, RunPacer::Why::Hours);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(waiting.until), QDateTime(QDate(2027, 1, 5), QTime(8, 0)));
        QCOMPARE(SendTexts::waiting(waiting.why, r.sends->limits().hoursText(), waiting.until, waiting.now,
                                    waiting.count - waiting.done),
                 QStringLiteral("不在发送时段 08:00-21:00, 明天 08:00 继续 (还有 %1 个号码)").arg(30 - waiting.done));
        // Closed for the night: when it will be done is told.
        QVERIFY(waiting.end);
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.pool.sentNumbers().size(), 30);
        for (const FakeModemPool::Send &send : r.pool.sends) {
            const QTime time = QDateTime::fromMSecsSinceEpoch(send.at).time();
            QVERIFY2(time >= QTime(8, 0) && time <= QTime(21, 0, 1), qPrintable(time.toString()));
        }
    }

    // A card the network bars three times in a row is set aside for the
    // day: told once, in a box that does not stop the run; its numbers,
    // the refused ones too, go on the other card, each once.
    void aBarredCardIsSetAside()
    {
        PoolRun r(monday(10), 2, limitsOf({"Hours=00:00-24:00"}));
        r.pool.devices[0].barAfter = 2;
        const QStringList numbers = mobiles(20);
        QCOMPARE(r.send(numbers), QString());
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(
            r.told,
            (QStringList{QStringLiteral("inform:第1个短信猫的卡可能被运营商限制发送, 已停用到明天; 其余号码由其他短信猫发送"),
                         QStringLiteral("inform:发送完成,成功发送号码:20个;发送失败:0个")}));
        QList<QByteArray> sent = r.pool.sentNumbers();
        std::sort(sent.begin(), sent.end());
        QList<QByteArray> expected;
        for (const QString &number : numbers)
            expected << number.toLatin1();
        QCOMPARE(sent, expected);
        // Three in a row set it aside; a fourth may have been on its way.
        int refused = 0;
        for (const FakeModemPool::Send &send : r.pool.sends)
            refused += send.device == 0 && !send.sent;
        QVERIFY2(refused == 3 || refused == 4, qPrintable(QString::number(refused)));
        for (const SendJournalRow &row : journalRows(r.folder.path()))
            QCOMPARE(row.state, SendState::Sent);
        // The log says why the refused ones went again.
        const QStringList log = sendLogLines(r.record->logFilePath());
        QCOMPARE(log.filter(QStringLiteral("卡可能被运营商限制发送: 短信被网络拒收")).size(), refused);
        QCOMPARE(log.filter(QStringLiteral(",已发送,")).size(), 20);
    }

    // When it was the only card, the run waits until the next day's hours,
    // and says why.
    void theOnlyCardBarredMakesTheRunWait()
    {
        PoolRun r(monday(10), 1, SendLimits());
        r.pool.devices[0].barAfter = 3;
        r.stops = {true};
        QCOMPARE(r.send(mobiles(10)), QString());
        QVERIFY(r.drive([&] { return r.waiting(); }));
        const SendController::Progress waiting = r.sends->progress();
        QCOMPARE(waiting.why, RunPacer::Why::SetAside);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(waiting.until), QDateTime(QDate(2027, 1, 5), QTime(8, 0)));
        QCOMPARE(waiting.done, 3);
        QCOMPARE(r.told, QStringList{QStringLiteral("inform:第1个短信猫的卡可能被运营商限制发送, 已停用到明天")});
        // Closing during the wait asks, as during a run.
        QVERIFY(!r.sends->mayClose());
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(
            r.told.mid(1),
            (QStringList{QStringLiteral("stop?"), QStringLiteral("inform:发送已停止,成功发送号码:3个;发送失败:0个;未发送:7个")}));
        QCOMPARE(r.closes, 1);
    }

    // A pause between two sends of one SIM: fixed, or random in a range.
    void aPauseBetweenTwoSendsOfASim_data()
    {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<int>("least"); // seconds between two handovers
        QTest::addColumn<int>("most");
        QTest::newRow("fixed") << "5" << 5 << 6;
        QTest::newRow("random") << "3-8" << 3 << 9;
    }
    void aPauseBetweenTwoSendsOfASim()
    {
        QFETCH(QString, pause);
        QFETCH(int, least);
        QFETCH(int, most);
        PoolRun r(monday(10), 1, limitsOf({QStringLiteral("PauseSeconds=") + pause}));
        QCOMPARE(r.send(mobiles(12)), QString());
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.pool.sentNumbers().size(), 12);
        for (std::size_t i = 1; i < r.pool.sends.size(); ++i) {
            // Each send takes half a second after the pause before it.
            const qint64 gap = r.pool.sends[i].at - r.pool.sends[i - 1].at - r.pool.sendMs;
            QVERIFY2(gap >= least * 1000 && gap <= most * 1000, qPrintable(QString::number(gap)));
        }
    }

    // Closed while it waits, and started again: after the connect the run
    // is offered; with 是 its numbers not sent go, under the same budgets
    // (the journal still knows what the SIM sent in the hour).
    void closedWhileItWaitsItGoesOnAfterTheNextStart()
    {
        PoolRun r(monday(10), 1, limitsOf({"PerSimHour=3", "Hours=00:00-24:00"}));
        const QStringList numbers = mobiles(8);
        QCOMPARE(r.send(numbers), QString());
        QVERIFY(r.drive([&] { return r.waiting(); }));
        r.stops = {true};
        QVERIFY(!r.sends->mayClose());
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.told.last(), QStringLiteral("inform:发送已停止,成功发送号码:3个;发送失败:0个;未发送:5个"));
        r.restart(monday(10, 30));
        r.told.clear();
        r.asked = {true};
        QString resumed;
        r.sends->offerUnfinished([&resumed](const QString &text) { resumed = text; });
        QVERIFY(r.drive([&] { return r.waiting(); }));
        QCOMPARE(resumed, QStringLiteral("会员日"));
        QCOMPARE(r.told, QStringList{QStringLiteral("ask:") + SendTexts::unfinished(QStringLiteral("会员日"), 5)});
        QCOMPARE(r.sends->progress().why, RunPacer::Why::HourBudget);
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.told.last(), QStringLiteral("inform:发送完成,成功发送号码:5个;发送失败:0个"));
        QList<QByteArray> sent = r.pool.sentNumbers();
        std::sort(sent.begin(), sent.end());
        QCOMPARE(sent.size(), 8);
        QCOMPARE(std::adjacent_find(sent.begin(), sent.end()), sent.end());
        QCOMPARE(r.peaks().hour, 3);
        // Offered once.
        r.told.clear();
        r.sends->offerUnfinished({});
        QTest::qWait(100);
        QVERIFY(r.told.isEmpty());
    }

    // A shop's list over a simulated week, with the defaults: 21,667
    // numbers on 8 SIMs. Begun at 19:30, each SIM spends its hour twice
    // before the hours close; Ostrel is closed at 20:59, during the wait
    // for the hour's turn, and started again at 07:30 the next morning. The
    // run is offered, waits for 08:00, and goes on under the same budgets:
    // 900 a SIM in any 24 hours make it end on the 4th day, as its
    // estimate said. From the journal, no SIM is ever over a budget in any
    // 60 minutes or 24 hours; no number goes outside the hours, none twice.
    void aShopsListOverASimulatedWeek()
    {
        QElapsedTimer real;
        real.start();
        PoolRun r(monday(19, 30), 8, SendLimits());
        const QStringList numbers = mobiles(21667);
        QCOMPARE(r.send(numbers), QString());
        // The second hour's sends are out, and the run waits for the third
        // hour, which the closing hours cut short.
        QVERIFY(r.drive([&] { return r.waiting() && r.clock.nextDue() > monday(20, 59).toMSecsSinceEpoch(); }));
        QCOMPARE(r.sends->progress().why, RunPacer::Why::HourBudget);
        QCOMPARE(r.pool.sentNumbers().size(), 2 * 8 * 180);
        QVERIFY(r.sends->progress().end);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(*r.sends->progress().end).date(), QDate(2027, 1, 7));
        r.clock.set(monday(20, 59));
        r.stops = {true};
        QVERIFY(!r.sends->mayClose());
        QVERIFY(r.driveUntilIdle());
        QCOMPARE(r.told.last(), QStringLiteral("inform:发送已停止,成功发送号码:2880个;发送失败:0个;未发送:18787个"));

        r.restart(QDateTime(QDate(2027, 1, 5), QTime(7, 30)));
        r.told.clear();
        r.asked = {true};
        r.sends->offerUnfinished({});
        QVERIFY(r.drive([&] { return r.waiting(); }));
        QCOMPARE(r.told, QStringList{QStringLiteral("ask:") + SendTexts::unfinished(QStringLiteral("会员日"), 18787)});
        const SendController::Progress morning = r.sends->progress();
        QCOMPARE(morning.why, RunPacer::Why::Hours);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(morning.until), QDateTime(QDate(2027, 1, 5), QTime(8, 0)));
        // The estimate as the run goes: each new one, with when it was made.
        std::vector<std::pair<qint64, qint64>> estimates;
        QVERIFY(r.drive(
            [&] {
                const std::optional<qint64> end = r.sends->progress().end;
                if (end && (estimates.empty() || estimates.back().second != *end))
                    estimates.emplace_back(r.clock.now(), *end);
                return !r.sends->busy();
            },
            600000));
        QCOMPARE(r.told.last(), QStringLiteral("inform:发送完成,成功发送号码:18787个;发送失败:0个"));

        QList<QByteArray> sent = r.pool.sentNumbers();
        QCOMPARE(sent.size(), 21667);
        std::sort(sent.begin(), sent.end());
        QCOMPARE(std::adjacent_find(sent.begin(), sent.end()), sent.end());
        QVERIFY(r.pool.faults.isEmpty());
        const PoolRun::Peaks peaks = r.peaks();
        QCOMPARE(peaks.sims, 8);
        QCOMPARE(peaks.hour, 180);
        QCOMPARE(peaks.day, 900);
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(peaks.last).date(), QDate(2027, 1, 7));
        for (const FakeModemPool::Send &send : r.pool.sends) {
            const QTime time = QDateTime::fromMSecsSinceEpoch(send.at).time();
            QVERIFY2(time >= QTime(8, 0) && time <= QTime(21, 0, 1), qPrintable(time.toString()));
        }
        // Told from the first wait on, and made again as the run went: each
        // within minutes of the real end.
        QVERIFY(estimates.size() >= 2);
        for (const auto &[at, end] : estimates)
            QVERIFY2(qAbs(end - peaks.last) <= 5 * kMinute, qPrintable(QDateTime::fromMSecsSinceEpoch(at).toString(Qt::ISODate)));
        qInfo("a simulated week of %lld sends in %lld ms", static_cast<long long>(r.pool.sends.size()),
              static_cast<long long>(real.elapsed()));
    }

    // The web tab outside the hours asks first; 否 sends nothing.
    void theWebTabAsksOutsideTheHours()
    {
        PoolRun r(monday(22), 1, SendLimits());
        r.asked = {false, true};
        const SendController::Account account{QString(), QStringLiteral("demo"), QStringLiteral("pw")};
        QCOMPARE(r.sends->sendViaWeb(SendRequest::of(QStringLiteral("会员日"), QStringLiteral("1,2")), account), QString());
        QCOMPARE(r.told, QStringList{QStringLiteral("ask:现在不在发送时段 08:00-21:00, 仍要发送吗?")});
        QVERIFY(r.sends->idle(SendController::Lane::Web));
        QVERIFY(!QFile::exists(QDir(r.folder.path()).filePath(SendJournal::kFileName)));
        // 是: it goes (here to no gateway: the call fails, in words).
        QCOMPARE(r.sends->sendViaWeb(SendRequest::of(QStringLiteral("会员日"), QStringLiteral("1,2")), account), QString());
        QVERIFY(QTest::qWaitFor([&] { return r.sends->idle(SendController::Lane::Web); }, 10000));
        QCOMPARE(r.told.size(), 3);
        QVERIFY2(r.told.last().startsWith(QStringLiteral("warn:")), qPrintable(r.told.last()));
    }
};

QTEST_GUILESS_MAIN(TestSendPace)
#include "tst_sendpace.moc"
