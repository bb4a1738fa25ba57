#include "platform/core/AnsiText.h"
#include "platform/core/BackgroundCalls.h"
#include "platform/core/Failure.h"
#include "platform/soap/HTTPRIO.h"
#include "sender/channels/GatewayExchange.h"
#include "sender/channels/ModemLink.h"
#include "sender/record/SendLog.h"
#include "sender/record/SendOutcome.h"
#include "sender/record/SendRecordThread.h"
#include "sender/sends/NumberItems.h"
#include "sender/sends/SendController.h"
#include "sender/settings/UntSmsControl.h"
#include "tests/support/RecordingSendView.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/SendLogLines.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <deque>

Q_DECLARE_METATYPE(SendController::Lane)
Q_DECLARE_METATYPE(SendController::State)
Q_DECLARE_METATYPE(SendController::Event)
Q_DECLARE_METATYPE(SendController::CloseWish)

// The window's work without a window: the background calls that carry it,
// the owner of every send with its modem run, and the gateway's reply
// rules.
class TestSenderCalls : public QObject
{
    Q_OBJECT

    using State = SendController::State;
    using Event = SendController::Event;
    using Lane = SendController::Lane;
    using CloseWish = SendController::CloseWish;

    // A modem library that answers sends from a script ("1" when none is
    // left) and records what it was given.
    struct ScriptedSms
    {
        QStringList script;
        QList<QPair<QByteArray, QByteArray>> sends;
        std::function<void()> duringSend; // on the background thread
        // "wait": the send waits for a modem that went away until told to
        // stop waiting, and then returns -3, as the library does.
        std::atomic_int status{0};
        std::atomic_bool stopWaiting{false};

        SmsLibrary library()
        {
            SmsLibrary sms;
            sms.Sms_Connection = [](const char *, int, int, char **chip, int *) {
                *chip = const_cast<char *>("Scripted");
                return 1;
            };
            sms.Sms_Disconnection = [] { return 1; };
            sms.Sms_Send = [this](const char *to, const char *text) {
                sends << qMakePair(QByteArray(to), QByteArray(text));
                if (duringSend)
                    duringSend();
                const QString step = script.isEmpty() ? QStringLiteral("1") : script.takeFirst();
                if (step == QLatin1String("throw"))
                    throw std::runtime_error("端口已被拔出");
                if (step == QLatin1String("wait")) {
                    status = 1;
                    while (!stopWaiting)
                        QThread::msleep(5);
                    status = 0;
                    return -3;
                }
                return step.toInt();
            };
            sms.Sms_LastError = [] { return "no answer"; };
            sms.Sms_Status = [this](int *away, int *) {
                if (away)
                    *away = status.load() != 0 ? 5 : 0;
                return status.load();
            };
            sms.Sms_StopWaiting = [this](int stop) {
                stopWaiting = stop != 0;
                return 1;
            };
            return sms;
        }
    };

    // The send controller over the scripted library, the modem connected,
    // with a view that records what it asks and tells and answers from
    // queues set in advance.
    struct Sends
    {
        QTemporaryDir folder;
        ScriptedSms sms;
        SmsLibrary library = sms.library();
        SendRecordThread record{folder.path()};
        platform::soap::THTTPRIO rio;
        platform::BackgroundCalls modemLane;
        platform::BackgroundCalls gatewayLane;
        GatewayExchange gateway{rio, gatewayLane};
        ModemLink link{library, modemLane, "Ostrel", 9600};
        QObject context;
        QStringList told; // "inform:...", "warn:...", "guard:...", "stop?"
        std::deque<SendController::Choice> choices;
        std::deque<bool> stops;
        // Set: the stop question stays open until the test answers it.
        std::function<void(bool)> openStopQuestion;
        bool holdStopQuestion = false;
        std::vector<bool> offersRest;
        int closes = 0;
        std::unique_ptr<SendController> sends;

        Sends()
        {
            SendController::View view;
            view.askWhichNumbers = [this](const SendTexts::Guard &guard, std::function<void(SendController::Choice)> answer) {
                told << QStringLiteral("guard:") + guard.question;
                offersRest.push_back(guard.restOffered);
                SendController::Choice choice = SendController::Choice::None;
                if (!choices.empty()) {
                    choice = choices.front();
                    choices.pop_front();
                }
                answer(choice);
            };
            view.askToStop = [this](std::function<void(bool)> answer) {
                told << QStringLiteral("stop?");
                if (holdStopQuestion) {
                    openStopQuestion = answer;
                    return;
                }
                const bool stop = !stops.empty() && stops.front();
                if (!stops.empty())
                    stops.pop_front();
                answer(stop);
            };
            recordBoxes(view, told, closes);
            sends = std::make_unique<SendController>(library, link, modemLane, gateway, record, &context, view);
            QVERIFY(connectModem());
        }
        ~Sends() { sends.reset(); }

        bool connectModem()
        {
            bool done = false;
            link.connectModem(&context, 1, [&done](const platform::CallOutcome<ModemLink::ConnectResult> &) { done = true; });
            return QTest::qWaitFor([&] { return done; }, 10000) && link.connected();
        }
        bool disconnectModem()
        {
            bool done = false;
            link.disconnectModem(&context, [&done](const platform::CallOutcome<void> &) { done = true; });
            return QTest::qWaitFor([&] { return done; }, 10000) && !link.connected();
        }
        QString send(const QString &numbers, const QString &text = QStringLiteral("通知"))
        {
            return sends->sendViaModem(SendRequest::of(text, numbers));
        }
        bool waitUntilIdle()
        {
            return QTest::qWaitFor([this] { return !sends->busy(); }, 10000);
        }
        QStringList log() const { return sendLogLines(record.logFilePath()); }
        QList<SendJournalRow> journal() const { return journalRows(folder.path()); }
    };

private slots:
    // Calls run in order, each continuing on the context's thread with its
    // result or its failure.
    void callsContinueInOrderOnTheContextsThread()
    {
        platform::BackgroundCalls calls;
        QObject context;
        QStringList seen;
        QThread *worker = nullptr;
        calls.run(
            &context,
            [&worker] {
                worker = QThread::currentThread();
                return 7;
            },
            [&](const platform::CallOutcome<int> &outcome) {
                QCOMPARE(QThread::currentThread(), context.thread());
                seen << QString::number(outcome.get());
            });
        calls.run(
            &context, [] { throw platform::Failure(QStringLiteral("网关不可用")); },
            [&](const platform::CallOutcome<void> &outcome) {
                try {
                    outcome.get();
                } catch (const platform::Failure &failure) {
                    seen << failure.message();
                }
            });
        QVERIFY(calls.busy());
        QTRY_VERIFY(!calls.busy());
        QCOMPARE(seen, (QStringList{"7", QStringLiteral("网关不可用")}));
        QVERIFY(worker && worker != QThread::currentThread());
    }

    // A context that is gone gets no continuation; cancelled calls neither,
    // and queued ones never run. The destructor ends what runs.
    void cancelledAndOrphanedCallsContinueNowhere()
    {
        bool continued = false;
        {
            platform::BackgroundCalls calls;
            auto context = std::make_unique<QObject>();
            calls.run(
                context.get(), [] { return 1; }, [&](const platform::CallOutcome<int> &) { continued = true; });
            context.reset();
            QTest::qWait(50);
        }
        QVERIFY(!continued);

        platform::BackgroundCalls calls;
        QObject context;
        QSemaphore started, release;
        std::atomic_bool queuedRan = false;
        calls.run(
            &context,
            [&] {
                started.release();
                release.acquire();
            },
            [&](const platform::CallOutcome<void> &) { continued = true; });
        calls.run(
            &context, [&] { queuedRan = true; }, [&](const platform::CallOutcome<void> &) { continued = true; });
        started.acquire();
        calls.cancel();
        QVERIFY(calls.cancelFlag()->load());
        QVERIFY(!calls.busy());
        release.release();
        QTest::qWait(50);
        QVERIFY(!continued);
        QVERIFY(!queuedRan);
    }

    // A run's numbers go out in list order, each recorded, and the summary
    // counts each outcome as what it is: a send the modem never confirmed,
    // or a fault inside the library, is unknown, not failed.
    void runCountsAndLogs_data()
    {
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QList<int>>("states"); // SendState of each number in the journal
        const int sent = static_cast<int>(SendState::Sent);
        const int failed = static_cast<int>(SendState::Failed);
        const int unknown = static_cast<int>(SendState::Unknown);
        QTest::newRow("all sent") << "a,b" << QStringList() << QStringLiteral("发送完成,成功发送号码:2个;发送失败:0个")
                                  << QStringList{QStringLiteral("短信猫,a,已发送,通知,"), QStringLiteral("短信猫,b,已发送,通知,")}
                                  << QList<int>{sent, sent};
        QTest::newRow("refused with the library's reason")
            << "a" << QStringList{"0"} << QStringLiteral("发送完成,成功发送号码:0个;发送失败:1个")
            << QStringList{QStringLiteral("短信猫,a,no answer,通知,")} << QList<int>{failed};
        QTest::newRow("a fault inside the library: unknown")
            << "a,b" << QStringList{"throw", "1"} << QStringLiteral("发送完成,成功发送号码:1个;发送失败:0个;结果未知:1个")
            << QStringList{QStringLiteral("短信猫,a,\"结果未知,可能已收到 (端口已被拔出)\",通知,"),
                           QStringLiteral("短信猫,b,已发送,通知,")}
            << QList<int>{unknown, sent};
        QTest::newRow("may have been sent: unknown")
            << "a,b" << QStringList{"2", "1"} << QStringLiteral("发送完成,成功发送号码:1个;发送失败:0个;结果未知:1个")
            << QStringList{QStringLiteral("短信猫,a,\"结果未知,可能已收到 (no answer)\",通知,"),
                           QStringLiteral("短信猫,b,已发送,通知,")}
            << QList<int>{unknown, sent};
        QTest::newRow("blanks around numbers are trimmed, as on the web")
            << " a ,\tb" << QStringList() << QStringLiteral("发送完成,成功发送号码:2个;发送失败:0个")
            << QStringList{QStringLiteral("短信猫,a,已发送,通知,"), QStringLiteral("短信猫,b,已发送,通知,")}
            << QList<int>{sent, sent};
        QTest::newRow("empty list") << "" << QStringList() << QStringLiteral("发送完成,成功发送号码:0个;发送失败:0个")
                                    << QStringList() << QList<int>();
    }
    void runCountsAndLogs()
    {
        QFETCH(QString, numbers);
        QFETCH(QStringList, script);
        QFETCH(QString, summary);
        QFETCH(QStringList, log);
        QFETCH(QList<int>, states);
        Sends r;
        r.sms.script = script;
        QCOMPARE(r.send(numbers), QString());
        QVERIFY(r.sends->busy());
        QVERIFY(r.waitUntilIdle());
        QCOMPARE(r.told, QStringList{QStringLiteral("inform:") + summary});
        for (const auto &s : r.sms.sends)
            QCOMPARE(s.second, platform::ansi::fromUnicode(QStringLiteral("通知")));
        QCOMPARE(r.log(), log);
        QList<int> journaled;
        for (const SendJournalRow &row : r.journal())
            journaled << static_cast<int>(row.state);
        QCOMPARE(journaled, states);
        QCOMPARE(r.sends->progress().done, qsizetype(states.size()));
    }

    // What may not start refuses at once, with the window's words.
    void refusals()
    {
        Sends r;
        QCOMPARE(r.send(QStringLiteral("a"), QString(71, QLatin1Char('x'))), QStringLiteral("短信内容不能大于70!"));
        QVERIFY(r.disconnectModem());
        QCOMPARE(r.send(QStringLiteral("a")), QStringLiteral("请先连接!"));
        QVERIFY(!r.sends->busy());
        QVERIFY(r.connectModem());
        r.sms.duringSend = [] { QThread::msleep(100); };
        QCOMPARE(r.send(QStringLiteral("a,b")), QString());
        QCOMPARE(r.send(QStringLiteral("c")), QStringLiteral("请先连接!")); // one run at a time
        QVERIFY(r.waitUntilIdle());
        QCOMPARE(r.sms.sends.size(), 2);
    }

    // Closing during a run asks; confirmed, the run stops between two
    // numbers: the one under way ends and counts, no other goes out, the
    // rest is recorded as not sent, and the window may close after the
    // summary.
    void closeStopsBetweenNumbers()
    {
        Sends r;
        r.stops = {true};
        r.sms.duringSend = [&r] {
            if (r.sms.sends.size() == 3) // while the third is under way
                QMetaObject::invokeMethod(
                    &r.context, [&r] { QVERIFY(!r.sends->mayClose()); }, Qt::BlockingQueuedConnection);
        };
        r.send(QStringLiteral("1,2,3,4,5"));
        QVERIFY(r.waitUntilIdle());
        QCOMPARE(
            r.told,
            (QStringList{QStringLiteral("stop?"), QStringLiteral("inform:发送已停止,成功发送号码:3个;发送失败:0个;未发送:2个")}));
        QCOMPARE(r.closes, 1);
        QVERIFY(r.sends->mayClose());
        QCOMPARE(r.sms.sends.size(), 3);
        QCOMPARE(r.log().mid(3), (QStringList{QStringLiteral("短信猫,4,未发送,通知,"), QStringLiteral("短信猫,5,未发送,通知,")}));
        QCOMPARE(r.journal().at(4).state, SendState::NotSent);
    }

    // While the stop question is open no number starts; declined, the run
    // goes on where it was, and the window stays.
    void theStopQuestionHoldsTheNextNumber()
    {
        Sends r;
        r.holdStopQuestion = true;
        r.sms.duringSend = [&r] {
            if (r.sms.sends.size() == 2) // while the second is under way
                QMetaObject::invokeMethod(
                    &r.context, [&r] { r.sends->mayClose(); }, Qt::BlockingQueuedConnection);
        };
        r.send(QStringLiteral("1,2,3,4,5"));
        QTRY_COMPARE(r.sends->state(Lane::Modem), State::Paused);
        QCOMPARE(r.sends->closeRequest(), CloseWish::Asked);
        QTest::qWait(300);
        QCOMPARE(r.sms.sends.size(), 2);
        QVERIFY(!r.sends->mayClose()); // asked already
        r.openStopQuestion(false);
        QVERIFY(r.waitUntilIdle());
        QCOMPARE(r.told.last(), QStringLiteral("inform:发送完成,成功发送号码:5个;发送失败:0个"));
        QCOMPARE(r.sms.sends.size(), 5);
        QCOMPARE(r.closes, 0);
    }

    // A member who replies 退订 while the run sends: their number, later in
    // the list, never reaches the library; the summary and the send log say
    // why, and the others go as before.
    void aMemberWhoOptsOutDuringTheRunGetsNothing()
    {
        Sends r;
        r.sms.duringSend = [&r] {
            if (r.sms.sends.size() != 1) // while the first is under way
                return;
            ReceivedItem reply;
            reply.id = 1;
            reply.device = QStringLiteral("/dev/ttyUSB0");
            reply.pdu = QStringLiteral("0791");
            reply.kind = ReceivedItem::Kind::Message;
            reply.sender = QStringLiteral("+8613800000003");
            reply.text = QStringLiteral("TD");
            r.record.wait([&reply](SendRecord &record) { return record.keep({reply}); });
        };
        r.send(QStringLiteral("13800000001,13800000002,13800000003,13800000004"));
        QVERIFY(r.waitUntilIdle());
        QCOMPARE(r.told, QStringList{QStringLiteral("inform:发送完成,成功发送号码:3个;发送失败:0个;已退订未发:1个")});
        QStringList handed;
        for (const auto &send : r.sms.sends)
            handed << QString::fromLatin1(send.first);
        QCOMPARE(handed, (QStringList{"13800000001", "13800000002", "13800000004"}));
        QCOMPARE(
            r.log(),
            (QStringList{QStringLiteral("短信猫,13800000001,已发送,通知,"), QStringLiteral("短信猫,13800000002,已发送,通知,"),
                         QStringLiteral("短信猫,13800000003,\"已退订,未发送\",通知,"),
                         QStringLiteral("短信猫,13800000004,已发送,通知,")}));
        QCOMPARE(r.sends->progress().done, qsizetype(4));
    }

    // The library waits for a modem that went away: the link says so, and
    // a confirmed stop ends the wait at once, the number not sent.
    void aStopEndsAWaitForTheModem()
    {
        Sends r;
        r.sms.script = {"1", "wait"};
        r.stops = {true};
        r.send(QStringLiteral("1,2,3"));
        QTRY_COMPARE_WITH_TIMEOUT(r.link.status(), ModemLink::Status::Waiting, 5000);
        QCOMPARE(r.sends->progress().done, 1);
        QVERIFY(!r.sends->mayClose());
        QVERIFY(r.waitUntilIdle());
        QCOMPARE(r.told.last(), QStringLiteral("inform:发送已停止,成功发送号码:1个;发送失败:0个;未发送:2个"));
        const QList<SendJournalRow> rows = r.journal();
        QCOMPARE(rows.at(1).state, SendState::NotSent);
        QCOMPARE(rows.at(2).state, SendState::NotSent);
        QTRY_COMPARE(r.link.status(), ModemLink::Status::Ready);
        // The next run may wait again.
        r.send(QStringLiteral("4"));
        QVERIFY(r.waitUntilIdle());
        QVERIFY(!r.sms.stopWaiting);
    }

    // The same text to numbers that had it asks first; without a rest it
    // offers only 否 and 取消. A run that holds numbers keeps them: they are
    // counted, and the rest leaves them out.
    void theGuardBeforeATextGoesAgain_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("choice"); // SendController::Choice
        QTest::addColumn<QStringList>("sentAgain");
        QTest::addColumn<bool>("restOffered");
        QTest::newRow("是: the rest") << "1,2,3,4" << int(SendController::Choice::Rest) << QStringList{"2", "4"} << true;
        QTest::newRow("否: all") << "1,2,3,4" << int(SendController::Choice::All) << QStringList{"1", "2", "3", "4"} << true;
        QTest::newRow("取消: none") << "1,2,3,4" << int(SendController::Choice::None) << QStringList() << true;
        QTest::newRow("no rest: no 是") << "1,3" << int(SendController::Choice::Rest) << QStringList() << false;
    }
    void theGuardBeforeATextGoesAgain()
    {
        QFETCH(QString, second);
        QFETCH(int, choice);
        QFETCH(QStringList, sentAgain);
        QFETCH(bool, restOffered);
        Sends r;
        r.sms.script = {"1", "0", "2"}; // sent, failed, unknown
        r.send(QStringLiteral("1,2,3"), QStringLiteral("会员日"));
        QVERIFY(r.waitUntilIdle());
        r.sms.sends.clear();
        r.told.clear();
        r.choices = {SendController::Choice(choice)};
        r.send(second, QStringLiteral("会员日"));
        QVERIFY(r.waitUntilIdle());
        QVERIFY(!r.told.isEmpty());
        QVERIFY2(r.told.first().startsWith(QStringLiteral("guard:这条短信已经发给了其中2个号码")), qPrintable(r.told.first()));
        QCOMPARE(r.told.first().contains(QStringLiteral("\n是: 只发给其余")), restOffered);
        QCOMPARE(r.offersRest, std::vector<bool>{restOffered});
        QStringList numbers;
        for (const auto &send : r.sms.sends)
            numbers << QString::fromLatin1(send.first);
        // Without a rest, 是 cannot be pressed: the box is closed instead.
        QCOMPARE(numbers, restOffered || choice != int(SendController::Choice::Rest) ? sentAgain : QStringList());
    }

    // Every event a state does not expect is refused, and nothing changes.
    void theTransitionsOfALane_data()
    {
        QTest::addColumn<Lane>("lane");
        QTest::addColumn<State>("from");
        QTest::addColumn<Event>("event");
        QTest::addColumn<int>("to"); // -1: refused
        const auto row = [](const char *name, Lane lane, State from, Event event, int to) {
            QTest::newRow(name) << lane << from << event << to;
        };
        const int refused = -1;
        row("send when idle", Lane::Modem, State::Idle, Event::Send, int(State::Checking));
        row("a second send while one runs", Lane::Modem, State::Running, Event::Send, refused);
        row("numbers recorded while idle", Lane::Modem, State::Idle, Event::Begun, refused);
        row("nothing earlier: start", Lane::Web, State::Checking, Event::Go, int(State::Starting));
        row("earlier: ask", Lane::Modem, State::Checking, Event::Earlier, int(State::Asking));
        row("the close question pauses a run", Lane::Modem, State::Running, Event::Pause, int(State::Paused));
        row("a web send has no pause", Lane::Web, State::Running, Event::Pause, refused);
        row("declined: on it goes", Lane::Modem, State::Paused, Event::Resume, int(State::Running));
        row("confirmed with nothing left: it ends", Lane::Modem, State::Paused, Event::Drained, int(State::Finishing));
        row("stopping waits for those in flight", Lane::Modem, State::Stopping, Event::Resume, refused);
        row("finished: the record is closed", Lane::Modem, State::Finishing, Event::Closed, int(State::Reporting));
        row("no stop while the summary shows", Lane::Modem, State::Reporting, Event::Stop, refused);
        row("the summary closed", Lane::Modem, State::Reporting, Event::Reported, int(State::Idle));
        row("the gateway wants credentials", Lane::Web, State::Running, Event::AskAgain, int(State::Asking));
        row("credentials given", Lane::Web, State::Asking, Event::Given, int(State::Running));
        row("credentials are the web's", Lane::Modem, State::Asking, Event::Given, refused);
        row("the window goes", Lane::Modem, State::Stopping, Event::Abandon, int(State::Idle));
        row("no SIM may send: the run waits", Lane::Modem, State::Running, Event::Wait, int(State::Waiting));
        row("one may again: on it goes", Lane::Modem, State::Waiting, Event::Wake, int(State::Running));
        row("the close question during a wait", Lane::Modem, State::Waiting, Event::Pause, int(State::Paused));
        row("a stop during a wait", Lane::Modem, State::Waiting, Event::Stop, int(State::Stopping));
        row("a wait's last number done elsewhere", Lane::Modem, State::Waiting, Event::Drained, int(State::Finishing));
        row("no second send while it waits", Lane::Modem, State::Waiting, Event::Send, refused);
        row("a wait is not a summary", Lane::Modem, State::Waiting, Event::Reported, refused);
        row("a web send does not wait", Lane::Web, State::Running, Event::Wait, refused);
        row("paused, it does not wait", Lane::Modem, State::Paused, Event::Wait, refused);
    }
    void theTransitionsOfALane()
    {
        QFETCH(Lane, lane);
        QFETCH(State, from);
        QFETCH(Event, event);
        QFETCH(int, to);
        const std::optional<State> next = SendController::next(lane, from, event);
        QCOMPARE(next ? int(*next) : -1, to);
    }

    void theWishToClose_data()
    {
        QTest::addColumn<CloseWish>("from");
        QTest::addColumn<Event>("event");
        QTest::addColumn<State>("modem");
        QTest::addColumn<int>("to"); // -1: refused
        QTest::newRow("no run: closes") << CloseWish::None << Event::WantClose << State::Idle << int(CloseWish::None);
        QTest::newRow("a run: asked") << CloseWish::None << Event::WantClose << State::Running << int(CloseWish::Asked);
        QTest::newRow("a run that waits: asked")
            << CloseWish::None << Event::WantClose << State::Waiting << int(CloseWish::Asked);
        QTest::newRow("a run starting: asked once it runs")
            << CloseWish::None << Event::WantClose << State::Starting << int(CloseWish::Pending);
        QTest::newRow("a run reporting: after it")
            << CloseWish::None << Event::WantClose << State::Reporting << int(CloseWish::AfterRun);
        QTest::newRow("asked already") << CloseWish::Asked << Event::WantClose << State::Paused << -1;
        QTest::newRow("confirmed") << CloseWish::Asked << Event::Confirm << State::Paused << int(CloseWish::AfterRun);
        QTest::newRow("declined") << CloseWish::Asked << Event::Decline << State::Paused << int(CloseWish::None);
        QTest::newRow("not before the run is over") << CloseWish::AfterRun << Event::Grant << State::Stopping << -1;
        QTest::newRow("once it is over") << CloseWish::AfterRun << Event::Grant << State::Idle << int(CloseWish::None);
    }
    void theWishToClose()
    {
        QFETCH(CloseWish, from);
        QFETCH(Event, event);
        QFETCH(State, modem);
        QFETCH(int, to);
        const std::optional<CloseWish> next = SendController::next(from, event, modem);
        QCOMPARE(next ? int(*next) : -1, to);
    }

    // A device as the library tells it: the SIM by its IMSI, the device
    // path where the modem gave none; unknown lines and values left out.
    void aDeviceAsTheLibraryTellsIt_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QString>("sim");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("signal");
        QTest::newRow("all of it") << QByteArray(
            "device=/dev/ttyUSB2\nready=1\nimsi=460001234567890\nsignal=17\nregistered=1\nheld=1\n")
                                   << QStringLiteral("460001234567890") << true << true << 17;
        QTest::newRow("no IMSI: the path") << QByteArray("device=COM4\nready=0\nimsi=\nsignal=99\nregistered=-1\nheld=0\n")
                                           << QStringLiteral("COM4") << false << false << 99;
        QTest::newRow("lines it does not know, a value that is no number")
            << QByteArray("device=/dev/a\nfirmware=1.2\nsignal=strong\nready=1\n") << QStringLiteral("/dev/a") << true << false
            << 99;
    }
    void aDeviceAsTheLibraryTellsIt()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, sim);
        QFETCH(bool, ready);
        QFETCH(bool, held);
        QFETCH(int, signal);
        const std::optional<ModemLink::Device> device = ModemLink::Device::parse(3, lines);
        QVERIFY(device);
        QCOMPARE(device->number, 3);
        QCOMPARE(device->sim(), sim);
        QCOMPARE(device->ready, ready);
        QCOMPARE(device->held, held);
        QCOMPARE(device->signal, signal);
        QVERIFY(!ModemLink::Device::parse(0, QByteArray()));
        // Asked of a library whose answer does not fit the first buffer.
        SmsLibrary sms;
        const QByteArray longer = "device=/dev/" + QByteArray(1000, 'x') + "\nimsi=460009\n";
        sms.Sms_Modem = [&longer](int, char *buffer, int size) {
            qstrncpy(buffer, longer.constData(), static_cast<size_t>(size));
            return static_cast<int>(longer.size());
        };
        QCOMPARE(ModemLink::askDevice(sms, 0)->sim(), QStringLiteral("460009"));
    }

    void numberItems_data()
    {
        QTest::addColumn<QString>("numbers");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("plain") << "a,b" << QStringList{"a", "b"};
        QTest::newRow("trailing comma") << "a,b," << QStringList{"a", "b"};
        QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
        QTest::newRow("lone comma") << "," << QStringList{""};
        QTest::newRow("empty") << "" << QStringList();
    }
    void numberItems()
    {
        QFETCH(QString, numbers);
        QFETCH(QStringList, items);
        QCOMPARE(::numberItems(numbers), items);
    }

    void balanceIn_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("balance"); // null: none
        QTest::newRow("four fields") << QStringLiteral("demo/名/12.34/5") << QStringLiteral("12.34");
        QTest::newRow("three fields") << QStringLiteral("demo/名/12.34") << QString();
        QTest::newRow("empty third field") << QStringLiteral("a/b//") << QStringLiteral("");
        QTest::newRow("five fields") << QStringLiteral("a/b/7/d/e") << QStringLiteral("7");
        QTest::newRow("nothing") << QString() << QString();
    }
    void balanceIn()
    {
        QFETCH(QString, reply);
        QFETCH(QString, balance);
        const auto found = GatewayExchange::balanceIn(reply);
        QCOMPARE(found.has_value(), !balance.isNull());
        if (found)
            QCOMPARE(*found, balance);
    }

    void sendAccepted_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3 bytes") << QStringLiteral("-1 ") << false;
        QTest::newRow("4 bytes within blanks") << QStringLiteral(" 1234 ") << true;
        QTest::newRow("two chinese characters") << QStringLiteral("成功") << true;
        QTest::newRow("one chinese character") << QStringLiteral("败") << false;
    }
    void sendAccepted()
    {
        QFETCH(QString, reply);
        QFETCH(bool, accepted);
        QCOMPARE(SendOutcome::isAcceptance(reply), accepted);
        QCOMPARE(SendOutcome::ofGatewayReply(reply).state, accepted ? SendState::Sent : SendState::Failed);
    }
};

QTEST_GUILESS_MAIN(TestSenderCalls)
#include "tst_sendercalls.moc"
