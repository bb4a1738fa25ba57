#include "platform/core/AnsiText.h"
#include "platform/core/ProgramFolder.h"
#include "sender/channels/Service.h"
#include "sender/window/UntSms.h"
#include "sender/settings/UntSmsControl.h"
#include "tests/support/AnyHour.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/GatewaySimulator.h"
#include "tests/support/ModemSimulator.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/ShowSequence.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowLibrary.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

QJsonObject result(const QString &text)
{
    return QJsonObject{{"result", text}};
}

const QString kFailed = QStringLiteral("短信发送失败,将反馈信息提交给技术支持！--");

} // namespace

// The web tab through the real window against the gateway simulator.
class TestSmsdpWeb : public QObject
{
    Q_OBJECT

    std::unique_ptr<GatewaySimulator> m_gateway;
    QTemporaryDir m_folder;
    FakeSecretStore m_store;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<Tsmsdp> m_window;

    template<typename T = QWidget> T *control(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }
    QString label(const char *name) { return control<QLabel>(name)->text(); }

    void start(const QString &account, const QString &endpoint)
    {
        m_window.reset();
        forgetEarlierSends(m_folder.path());
        m_dialogs = std::make_unique<RecordingDialogs>();
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")),
                 platform::ansi::fromUnicode(
                     QStringLiteral("[InitParams]\r\naccount=%1\r\npsw=demo-password\r\nwsdl=%2\r\n").arg(account, endpoint)));
        m_window = std::make_unique<Tsmsdp>(m_store, SmsLibrary{});
        QVERIFY(showAndWait(*m_window));
    }
    // A new window on `sms`, connected to port 1.
    void connectThrough(const SmsLibrary &sms)
    {
        m_window.reset();
        m_window = std::make_unique<Tsmsdp>(m_store, sms);
        QVERIFY(showAndWait(*m_window));
        m_dialogs->boxes.clear();
        control<QLineEdit>("MsmPort")->setText(QStringLiteral("1"));
        QTest::mouseClick(control<QAbstractButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(!m_window->busy());
    }
    void send(const QString &text, const QString &numbers = QStringLiteral("13800000001,13800000002"))
    {
        control<QPlainTextEdit>("emobno")->setPlainText(numbers);
        control<QPlainTextEdit>("econtent")->setPlainText(text);
        m_dialogs->boxes.clear();
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        // The send, its boxes and the balance query after it.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
    }
    // Closes the window and checks that it goes at once, and that the
    // program's end does not wait for the gateway.
    void closeAndEnd()
    {
        m_window->close();
        QVERIFY(!m_window->isVisible());
        QElapsedTimer timer;
        timer.start();
        m_window.reset();
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    }
    // The last SendMessages request as the gateway logged it (params, body).
    QJsonObject lastSendRequest()
    {
        const QJsonArray log = m_gateway->requests();
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            if (log.at(i).toObject().value("operation").toString() == QLatin1String("SendMessages"))
                return log.at(i).toObject();
        }
        return {};
    }
    QJsonObject lastSend() { return lastSendRequest().value("params").toObject(); }
    int sendCount()
    {
        int n = 0;
        for (const QJsonValue v : m_gateway->requests())
            n += v.toObject().value("operation").toString() == QLatin1String("SendMessages");
        return n;
    }

private slots:
    void initTestCase()
    {
        sendAtAnyHour();
        RegisterService1Soap();
        m_gateway = std::make_unique<GatewaySimulator>(QStringList{"--account", "demo:demo-password:100.00"});
        platform::setProgramFolderForTesting(m_folder.path());
        writeAll(m_folder.filePath(QStringLiteral("members.xls")), "x");
    }
    void cleanupTestCase()
    {
        m_window.reset();
        platform::setProgramFolderForTesting(QString());
    }
    void init()
    {
        m_gateway->reset();
        start(QStringLiteral("demo"), m_gateway->url());
    }

    void balanceShowsAtStart()
    {
        QCOMPARE(m_dialogs->texts(), QStringList());
        QCOMPARE(label("Label8"), QStringLiteral("当前余额:100.00元"));
    }

    void sendThenBalance()
    {
        send(QString(35, QChar(0x77ED))); // 70 bytes
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信发送成功!")});
        QCOMPARE(lastSend().value("msg").toString(), QString(35, QChar(0x77ED)));
        QCOMPARE(lastSend().value("tos").toString(), QStringLiteral("13800000001,13800000002"));
        QCOMPARE(lastSend().value("otime").toString(), QString());
        QCOMPARE(label("Label8"), QStringLiteral("当前余额:99.80元"));
        QCOMPARE(control<QPlainTextEdit>("econtent")->toPlainText(), QString(35, QChar(0x77ED))); // nothing cleared
    }

    void limit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("36 chinese characters") << QString(36, QChar(0x77ED));
        QTest::newRow("71 ascii characters") << QString(71, QLatin1Char('a'));
        QTest::newRow("line breaks count 2") << QString(34, QLatin1Char('a')) + QLatin1Char('\n') + QString(35, QLatin1Char('a'));
    }
    void limit()
    {
        QFETCH(QString, text);
        send(text);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信内容不能大于70!")});
        QCOMPARE(sendCount(), 0);
        QCOMPARE(m_gateway->requests().size(), 1); // the balance query of the show only
    }

    void emptyTextIsSent()
    {
        send(QString());
        QCOMPARE(sendCount(), 1);
        QCOMPARE(lastSend().value("msg").toString(), QString());
    }

    // Every number of a web send lands in the send log with the gateway's
    // answer; so does a send that failed.
    void webSendIsLogged()
    {
        const QString logFile = m_folder.filePath(QStringLiteral("发送记录.csv"));
        QFile::remove(logFile);
        send(QStringLiteral("通知"), QStringLiteral("13800000001,\n13800000002"));
        m_gateway->script({QJsonObject{{"status", 404}, {"reason", "Not Found"}, {"body", ""}}});
        send(QStringLiteral("通知"), QStringLiteral("13800000003"));
        QStringList lines = QString::fromUtf8(readAll(logFile).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.section(QLatin1Char(','), 1);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("网站,13800000001,已提交: ")), qPrintable(lines.at(1)));
        QVERIFY2(lines.at(2).startsWith(QStringLiteral("网站,13800000002,已提交: ")), qPrintable(lines.at(2)));
        // The second send is run 2, its one number the first.
        QCOMPARE(lines.at(3), QStringLiteral("网站,13800000003,失败: Not Found (404) - '%1',通知,,2,1").arg(m_gateway->url()));
    }

    // The window's thread goes on handling events (painting) while the
    // gateway takes its time.
    void eventsAreHandledWhileTheGatewayWorks()
    {
        m_gateway->script({QJsonObject{{"delay", 0.6}}});
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        send(QStringLiteral("通知"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信发送成功!")});
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("only %1 timer ticks during a 600 ms call").arg(ticks)));
    }

    void lineBreaksSentAsTyped()
    {
        send(QStringLiteral("第一行\n第二行"), QStringLiteral("13800000001,\n13800000002"));
        // On the wire as typed, CR LF raw; the service reads one LF.
        QVERIFY(lastSendRequest().value("body").toString().contains(QStringLiteral("<msg>第一行\r\n第二行</msg>")));
        QCOMPARE(lastSend().value("msg").toString(), QStringLiteral("第一行\n第二行"));
        QCOMPARE(lastSend().value("tos").toString(), QStringLiteral("13800000001,\n13800000002"));
        QCOMPARE(label("Label16"), QStringLiteral("字符数:14"));
    }

    void judgedByTrimmedLength_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("box");
        QTest::newRow("empty") << QString() << kFailed;
        QTest::newRow("3 bytes with blanks") << QStringLiteral(" -1 ") << kFailed + QStringLiteral(" -1 ");
        QTest::newRow("3 bytes") << QStringLiteral("abc") << kFailed + QStringLiteral("abc");
        QTest::newRow("blanks only") << QStringLiteral("    \t ") << kFailed + QStringLiteral("    \t ");
        QTest::newRow("4 bytes with blanks") << QStringLiteral(" 1234 ") << QStringLiteral("短信发送成功!");
        QTest::newRow("two chinese characters") << QStringLiteral("成功") << QStringLiteral("短信发送成功!");
        QTest::newRow("unmappable becomes ?") << QStringLiteral("😀ok") << kFailed + QStringLiteral("?ok");
    }
    void judgedByTrimmedLength()
    {
        QFETCH(QString, reply);
        QFETCH(QString, box);
        m_gateway->script({result(reply)});
        send(QStringLiteral("hi"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:") + box});
    }

    void balanceReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("four fields") << QStringLiteral("demo/名/12.34/5") << QStringLiteral("当前余额:12.34元");
        QTest::newRow("three fields") << QStringLiteral("demo/名/12.34") << QStringLiteral("当前余额:100.00元");
        QTest::newRow("no field") << QString() << QStringLiteral("当前余额:100.00元");
        QTest::newRow("empty third field") << QStringLiteral("a/b//") << QStringLiteral("当前余额:元");
        QTest::newRow("five fields") << QStringLiteral("a/b/7/d/e") << QStringLiteral("当前余额:7元");
    }
    void balanceReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        m_gateway->script({result(QStringLiteral("12345")), result(reply)});
        send(QStringLiteral("hi"));
        QCOMPARE(label("Label8"), shown);
    }

    void blanksAroundAccount()
    {
        start(QStringLiteral("\" demo \""), m_gateway->url());
        QCOMPARE(control<QLineEdit>("euid")->text(), QStringLiteral(" demo "));
        QCOMPARE(label("Label8"), QStringLiteral("当前余额:100.00元")); // queried as "demo"
        send(QStringLiteral("hi"));
        QCOMPARE(lastSend().value("uid").toString(), QStringLiteral(" demo ")); // sent untrimmed
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:") + kFailed + QStringLiteral("-1")});
        const QJsonArray log = m_gateway->requests();
        QCOMPARE(log.last().toObject().value("params").toObject().value("uid").toString(), QStringLiteral("demo"));
    }

    void emptyEndpointFailsBoth()
    {
        start(QStringLiteral("demo"), QString());
        m_gateway->reset();
        const QString noEndpoint = QStringLiteral("error:No WSDL or URL property was set in the THTTPRIO component. "
                                                  "You must set the WSDL or URL property before invoking the Web Service.");
        QCOMPARE(m_dialogs->texts(), QStringList{noEndpoint});
        QCOMPARE(label("Label8"), QString());
        send(QStringLiteral("hi"));
        QCOMPARE(m_dialogs->texts(), QStringList{noEndpoint}); // no result box, no balance query
        QCOMPARE(m_gateway->requests().size(), 0);
    }

    void failedBalanceAfterSendComesAfterTheResult()
    {
        m_gateway->script(
            {result(QStringLiteral("12345")), QJsonObject{{"status", 500}, {"fault", QJsonObject{{"string", "余额查询暂停"}}}}});
        send(QStringLiteral("hi"));
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("information:短信发送成功!"), QStringLiteral("error:余额查询暂停.")}));
        QCOMPARE(label("Label8"), QStringLiteral("当前余额:100.00元"));
    }

    void failedSendShowsNoResultAndQueriesNoBalance()
    {
        m_gateway->script({QJsonObject{{"status", 404}, {"reason", "Not Found"}, {"body", ""}}});
        send(QStringLiteral("hi"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("error:Not Found (404) - '%1'").arg(m_gateway->url())});
        QCOMPARE(m_gateway->requests().size(), 2); // show's balance query, the send
    }

    // The window shows at once; the balance query follows the member import,
    // and its failure comes in a box over the visible window.
    void failedBalanceAtShowComesOverTheWindow()
    {
        m_gateway->script({QJsonObject{{"status", 500}, {"fault", QJsonObject{{"string", "维护中"}}}}});
        m_window.reset();
        m_dialogs = std::make_unique<RecordingDialogs>();
        m_window = std::make_unique<Tsmsdp>(m_store, SmsLibrary{});
        bool mapped = false;
        bool listsReady = false;
        m_dialogs->onBox = [&] {
            mapped = m_window->windowHandle() && m_window->windowHandle()->isVisible();
            listsReady = !m_window->findChild<QLineEdit *>(QStringLiteral("Edit3"))->isReadOnly();
        };
        QVERIFY(showAndWait(*m_window));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("error:维护中.")});
        QVERIFY(mapped);
        QVERIFY(listsReady);
        QVERIFY(m_window->isVisible());
        QCOMPARE(label("Label8"), QString());
    }

    // Gateways that fail the transfer: each ends in the error box within the
    // time-outs (here no progress for 2 s, 6 s in all), with memory bounded
    // by the reply cap, and the next send goes through.
    void gatewayFaults_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("reason"); // part of the box's text
        // Within the time-outs set (no progress for 2 s, 6 s in all), well
        // before the defaults' (60 s).
        QTest::addColumn<int>("withinMs");
        QTest::newRow("accepts and never answers")
            << QJsonObject{{"hang", true}} << QStringLiteral("网关 2 秒没有任何回应") << 10000;
        QTest::newRow("resets the connection mid-body")
            << QJsonObject{{"reset_mid_body", true}} << QStringLiteral("Connection reset by peer") << 5000;
        QTest::newRow("announces 100 MB") << QJsonObject{{"huge", 100 * 1024 * 1024}}
                                          << QStringLiteral("网关的回复超过 67108864 字节") << 5000;
        QTest::newRow("sends 100 MB unannounced") << QJsonObject{{"huge", 100 * 1024 * 1024}, {"unannounced", true}}
                                                  << QStringLiteral("网关的回复超过 67108864 字节") << 15000;
        QTest::newRow("trickles a byte at a time")
            << QJsonObject{{"trickle", 0.3}} << QStringLiteral("Operation timed out after 60") << 20000;
        // Header bytes move too: no idle cut, only the total time limit.
        QTest::newRow("trickles its headers a byte at a time")
            << QJsonObject{{"trickle_headers", 0.4}} << QStringLiteral("Operation timed out after 60") << 20000;
        QTest::newRow("slower than a byte a second")
            << QJsonObject{{"trickle", 1.6}} << QStringLiteral("网关的回应太慢: 2 秒内不到 2 字节") << 15000;
    }
    void gatewayFaults()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, reason);
        QFETCH(int, withinMs);
        platform::soap::TransportSettings quick;
        quick.idle = std::chrono::seconds(2);
        quick.total = std::chrono::seconds(6);
        m_window->HTTPRIO1.setTransportSettings(quick);
        m_gateway->script({script});
        QVERIFY(resetPeakMemory());
        const long before = peakMemoryKiB();
        QElapsedTimer timer;
        timer.start();
        send(QStringLiteral("hi"));
        const qint64 elapsed = timer.elapsed();
        const long grown = peakMemoryKiB() - before;
        qInfo("%s: box after %lld ms, peak memory grew %ld KiB", QTest::currentDataTag(), elapsed, grown);
        QCOMPARE(m_dialogs->texts().size(), 1);
        QVERIFY2(m_dialogs->texts().value(0).startsWith(QStringLiteral("error:")) && m_dialogs->texts().value(0).contains(reason),
                 qPrintable(m_dialogs->texts().value(0)));
        QVERIFY2(elapsed < withinMs, qPrintable(QString::number(elapsed)));
        // The whole request went out each time: the gateway may have taken
        // it, and the box says so.
        QVERIFY2(m_dialogs->texts().value(0).endsWith(
                     QStringLiteral("\n发送结果未知: 网关可能已经收到, 短信可能已经发出, 请核实后再决定是否重发!")),
                 qPrintable(m_dialogs->texts().value(0)));
        if (kPeakMemoryIsMeaningful)
            QVERIFY2(grown < 96 * 1024, qPrintable(QString::number(grown)));
        QCOMPARE(label("Label8"), QStringLiteral("当前余额:100.00元")); // no balance query after a failed send

        send(QStringLiteral("again"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信发送成功!")});
    }

    void credentialPromptAndCancel()
    {
        m_gateway->script({QJsonObject{{"require_auth", "op:secret"}}});
        m_dialogs->credentialAnswers.push_back(std::make_pair(QStringLiteral("op"), QStringLiteral("secret")));
        send(QStringLiteral("hi"));
        QCOMPARE(m_dialogs->credentialPrompts.size(), 1);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信发送成功!")});

        // The next call goes out with the confirmed credentials.
        send(QStringLiteral("again"));
        QCOMPARE(m_dialogs->credentialPrompts.size(), 1);

        m_gateway->reset();
        m_gateway->script({QJsonObject{{"require_auth", "op:changed"}}});
        send(QStringLiteral("third")); // asked again, and cancelled: nothing shown
        QCOMPARE(m_dialogs->credentialPrompts.size(), 2);
        QCOMPARE(m_dialogs->texts(), QStringList());
    }

    // The balance query asks for a user name and password as the send
    // does: the same prompt, at most three times, then the refusal.
    void balanceAsksForCredentials_data()
    {
        QTest::addColumn<QStringList>("answers"); // "user:password"; "" cancels
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<bool>("refused");
        QTest::newRow("given") << QStringList{"op:secret"} << 1 << QStringLiteral("当前余额:100.00元") << false;
        QTest::newRow("given on the second round")
            << QStringList{"op:wrong", "op:secret"} << 2 << QStringLiteral("当前余额:100.00元") << false;
        QTest::newRow("cancelled") << QStringList{""} << 1 << QString() << false;
        QTest::newRow("wrong three times") << QStringList{"op:a", "op:b", "op:c"} << 3 << QString() << true;
    }
    void balanceAsksForCredentials()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, prompts);
        QFETCH(QString, balance);
        QFETCH(bool, refused);
        m_window.reset();
        m_gateway->script({QJsonObject{{"require_auth", "op:secret"}}});
        forgetEarlierSends(m_folder.path());
        m_dialogs = std::make_unique<RecordingDialogs>();
        for (const QString &answer : answers) {
            if (answer.isEmpty())
                m_dialogs->credentialAnswers.push_back(std::nullopt);
            else
                m_dialogs->credentialAnswers.push_back(std::make_pair(answer.section(':', 0, 0), answer.section(':', 1)));
        }
        m_window = std::make_unique<Tsmsdp>(m_store, SmsLibrary{});
        QVERIFY(showAndWait(*m_window));
        QCOMPARE(m_dialogs->credentialPrompts.size(), prompts);
        QCOMPARE(m_dialogs->credentialPrompts.value(0), QStringLiteral("服务器 %1 要求输入用户名和密码").arg(m_gateway->url()));
        QCOMPARE(label("Label8"), balance);
        QCOMPARE(m_dialogs->boxes.size(), refused ? std::size_t(1) : std::size_t(0));
        if (refused)
            QCOMPARE(m_dialogs->boxes.front().kind, QStringLiteral("error"));
    }

    // 发送短信 pressed before the secret store has answered waits for the
    // password: nothing goes to the gateway with the file's empty one. A
    // store that cannot be asked says why, and nothing goes.
    void aWebSendWaitsForThePassword_data()
    {
        QTest::addColumn<QString>("failure"); // of the store; empty: it answers
        QTest::newRow("the store answers") << QString();
        QTest::newRow("the store fails") << QStringLiteral("无法读取密码存储: 没有回答");
    }
    void aWebSendWaitsForThePassword()
    {
        QFETCH(QString, failure);
        m_window.reset();
        forgetEarlierSends(m_folder.path());
        m_dialogs = std::make_unique<RecordingDialogs>();
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")),
                 QStringLiteral("[InitParams]\r\naccount=demo\r\npsw=\r\nwsdl=%1\r\n").arg(m_gateway->url()).toLatin1());
        LateSecretStore store;
        store.entries[kPasswordEntry] = QStringLiteral("demo-password");
        store.readFailure = failure;
        m_window = std::make_unique<Tsmsdp>(store, SmsLibrary{});
        m_window->show();
        QTRY_VERIFY(!control("emobno")->property("readOnly").toBool()); // the lists are in
        control<QPlainTextEdit>("emobno")->setPlainText(QStringLiteral("13800000001"));
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("hi"));
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        QTest::qWait(200);
        QCOMPARE(sendCount(), 0);
        QVERIFY(!control("Button6")->isEnabled()); // a second press cannot queue another
        QVERIFY(m_window->busy());

        store.answer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy() && !m_window->showSequenceRunning(), 30000);
        if (failure.isEmpty()) {
            QCOMPARE(sendCount(), 1);
            QCOMPARE(lastSend().value("pwd").toString(), QStringLiteral("demo-password"));
            QCOMPARE(m_dialogs->texts().value(0), QStringLiteral("information:短信发送成功!"));
        } else {
            QCOMPARE(sendCount(), 0);
            QCOMPARE(m_dialogs->texts().value(0),
                     QStringLiteral("error:") + failure + QStringLiteral("\n短信没有发送, 请检查密码存储后再发送!"));
        }
        QVERIFY(control("Button6")->isEnabled());
        m_window.reset();
    }

    // 发送短信 and the settings tab's buttons are disabled while a gateway
    // call runs: a second press, by mouse or screen reader, starts nothing.
    // The modem tab has a lane of its own and stays usable.
    void buttonsDisabledDuringACall()
    {
        m_gateway->script({QJsonObject{{"delay", 0.5}}});
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("hi"));
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        QStringList enabled;
        for (const char *name : {"Button1", "Button2", "Button3", "Button6", "LbButton2", "LbButton3", "Button4"})
            if (control(name)->isEnabled())
                enabled << QLatin1String(name);
        QCOMPARE(enabled, (QStringList{"Button1", "Button2", "Button3", "Button4"}));
        QAccessible::queryAccessibleInterface(control("Button6"))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
        QTest::qWait(200); // a press that got through would have clicked by now
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
        QCOMPARE(sendCount(), 1);
        QVERIFY(control("Button6")->isEnabled());
    }

    // The web tab works during a modem run: each channel has a lane of its
    // own, so the send and the balance query after it do not wait for the
    // modem's numbers.
    void webTabDuringAModemRun()
    {
        std::atomic_int modemSends = 0;
        SmsLibrary slowModem;
        slowModem.Sms_Connection = [](const char *, int, int, char **chip, int *) {
            *chip = const_cast<char *>("Slow");
            return 1;
        };
        slowModem.Sms_Send = [&modemSends](const char *, const char *) {
            QThread::msleep(300);
            ++modemSends;
            return 1;
        };
        slowModem.Sms_Disconnection = [] { return 1; };
        connectThrough(slowModem);
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QVERIFY(m_window->Sending());

        bool modemRunDuringTheReply = false;
        m_dialogs->onBox = [&] {
            if (m_dialogs->boxes.back().text == QStringLiteral("短信发送成功!"))
                modemRunDuringTheReply = m_window->Sending();
        };
        control<QPlainTextEdit>("emobno")->setPlainText(QStringLiteral("13800000001"));
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("通知"));
        QVERIFY(control("Button6")->isEnabled());
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        // 0.10 for the one number.
        QTRY_COMPARE_WITH_TIMEOUT(label("Label8"), QStringLiteral("当前余额:99.90元"), 5000);
        QVERIFY(modemRunDuringTheReply);
        QVERIFY2(modemSends < 10, qPrintable(QString::number(modemSends)));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 10000);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("information:短信发送成功!"),
                              QStringLiteral("information:发送完成,成功发送号码:10个;发送失败:0个")}));
    }

    // The same text on the web tab while the modem run still sends it:
    // the numbers the run holds count as taken, and say so, so that each
    // number gets the text once, whichever channel it comes through.
    void theSameTextOnBothChannelsAtOnce_data()
    {
        QTest::addColumn<QString>("webList");
        QTest::addColumn<int>("answer");  // platform::Choice
        QTest::addColumn<QString>("tos"); // what the gateway got; empty: nothing
        QTest::newRow("the same list: only 否 and 取消")
            << "1,2,3,4,5,6,7,8,9,10,11,12" << int(platform::Choice::Cancel) << QString();
        QTest::newRow("two more: 是 sends those") << "1,2,3,4,5,6,7,8,9,10,11,12,13,14" << int(platform::Choice::Yes) << "13,14";
    }
    void theSameTextOnBothChannelsAtOnce()
    {
        QFETCH(QString, webList);
        QFETCH(int, answer);
        QFETCH(QString, tos);
        std::mutex guard;
        QStringList modemGot;
        SmsLibrary slowModem;
        slowModem.Sms_Connection = [](const char *, int, int, char **chip, int *) {
            *chip = const_cast<char *>("Slow");
            return 1;
        };
        slowModem.Sms_Send = [&](const char *number, const char *) {
            QThread::msleep(150);
            const std::lock_guard<std::mutex> locked(guard);
            modemGot << QString::fromLatin1(number);
            return 1;
        };
        slowModem.Sms_Disconnection = [] { return 1; };
        connectThrough(slowModem);
        const QString text = QStringLiteral("会员日");
        control<QPlainTextEdit>("Memo1")->setPlainText(text);
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12"));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const std::lock_guard<std::mutex> locked(guard);
                return modemGot.size() >= 4;
            }(),
            10000);
        m_dialogs->choiceAnswers = {platform::Choice(answer)};
        const int sendsBefore = sendCount();
        control<QPlainTextEdit>("emobno")->setPlainText(webList);
        control<QPlainTextEdit>("econtent")->setPlainText(text);
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 20000);
        const QStringList boxes = m_dialogs->texts();
        QVERIFY(!boxes.isEmpty());
        const QString &asked = boxes.first();
        // All twelve, those the run holds said on a line of their own.
        QVERIFY2(asked.startsWith(QStringLiteral("choice:这条短信已经发给了其中12个号码(最近一次 ")), qPrintable(asked));
        QVERIFY2(QRegularExpression(QStringLiteral("。\n其中\\d+个号码正在发送中\n")).match(asked).hasMatch(), qPrintable(asked));
        const bool rest = webList.count(QLatin1Char(',')) > 11;
        QCOMPARE(asked.contains(QStringLiteral("\n是: 只发给其余2个号码\n")), rest);
        QCOMPARE(m_dialogs->choiceOffers.front().size(), rest ? std::size_t(3) : std::size_t(2));
        QCOMPARE(sendCount(), sendsBefore + (tos.isEmpty() ? 0 : 1));
        if (!tos.isEmpty())
            QCOMPARE(lastSend().value("tos").toString(), tos);
        QStringList expected;
        for (int i = 1; i <= 12; ++i)
            expected << QString::number(i);
        QCOMPARE(modemGot, expected);
        QCOMPARE(boxes.last(), QStringLiteral("information:发送完成,成功发送号码:12个;发送失败:0个"));
    }

    // A member who replies 退订 during a run gets nothing more, through
    // either channel: the next modem run and the next web send leave the
    // number out, say so, and the send log has it as "已退订,未发送".
    void aMemberWhoOptsOutGetsNothingMore()
    {
        // The reply comes once their number is sent: this run is theirs.
        ModemSimulator modem({QStringLiteral("--reply-after"), QStringLiteral("3:+8613800000003:回复TD退订")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 2, 3, 10);
        connectThrough(windowLibrary(library));
        const QString list = QStringLiteral("13800000001,13800000002,13800000003,13800000004");
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("周末八折"));
        control<QLineEdit>("Edit3")->setText(list);
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 20000);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:4个;发送失败:0个")});
        const QString replies = m_folder.filePath(QStringLiteral("收到的短信.csv"));
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readAll(replies)).contains(QStringLiteral("回复TD退订")), 10000);

        // The modem run after it.
        m_dialogs->boxes.clear();
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("新品到店"));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 20000);
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("information:发送完成,成功发送号码:3个;发送失败:0个;已退订未发:1个")});
        QCOMPARE(modem.numbers().filter(QStringLiteral("13800000003")).size(), 1); // the first run's only

        // The web send after it (a text of its own: the guard would ask).
        send(QStringLiteral("会员日"), list);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信发送成功!\n其中1个号码已退订,没有发送。")});
        QCOMPARE(lastSend().value("tos").toString(), QStringLiteral("13800000001,13800000002,13800000004"));
        const QString log = QString::fromUtf8(readAll(m_folder.filePath(QStringLiteral("发送记录.csv"))));
        QCOMPARE(log.count(QStringLiteral(",13800000003,\"已退订,未发送\",新品到店,")), 1);
        QCOMPARE(log.count(QStringLiteral(",13800000003,\"已退订,未发送\",会员日,")), 1);
    }

    // A member who replies 退订 while a modem run sends is left out of the
    // rest of that run: here the reply comes after the first number, and is
    // kept while the run pauses for the stop question (declined); their
    // number, later in the list, never reaches the modem, and the summary
    // and the send log say why.
    void aMemberWhoOptsOutDuringARunIsLeftOutOfIt()
    {
        m_window.reset();
        forgetEarlierSends(m_folder.path());
        ModemSimulator modem({QStringLiteral("--pace"), QStringLiteral("0.3"), QStringLiteral("--reply-after"),
                              QStringLiteral("1:+8613800000004:退订")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 2, 3, 10);
        SmsLibrary sms = windowLibrary(library);
        const auto send = sms.Sms_Send;
        std::atomic_int sends{0};
        sms.Sms_Send = [this, send, &sends](const char *number, const char *text) {
            const int result = send(number, text);
            if (++sends == 1)
                QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
            return result;
        };
        connectThrough(sms);
        const QString replies = m_folder.filePath(QStringLiteral("收到的短信.csv"));
        bool keptMeanwhile = false;
        m_dialogs->onBox = [&] {
            if (m_dialogs->boxes.back().kind == QLatin1String("question"))
                keptMeanwhile = QTest::qWaitFor(
                    [&] { return QString::fromUtf8(readAll(replies)).contains(QStringLiteral("+8613800000004,退订")); }, 20000);
        };
        m_dialogs->questionAnswers = {false};
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("周末八折"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("13800000001,13800000002,13800000003,13800000004,13800000005"));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
        QVERIFY(keptMeanwhile);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("question:正在发送短信,确定要停止吗?"),
                              QStringLiteral("information:发送完成,成功发送号码:4个;发送失败:0个;已退订未发:1个")}));
        QCOMPARE(modem.numbers(), (QStringList{"13800000001", "13800000002", "13800000003", "13800000005"}));
        const QString log = QString::fromUtf8(readAll(m_folder.filePath(QStringLiteral("发送记录.csv"))));
        QCOMPARE(log.count(QStringLiteral(",13800000004,\"已退订,未发送\",周末八折,")), 1);
        QVERIFY(m_window->isVisible());
    }

    // A plain run, nothing paused: the reply is read between two sends, so
    // the member is left out of the rest of the run, and the modem tab's
    // delivery line moves while the run still sends.
    void whileARunSendsRepliesAndReportsCountAtOnce()
    {
        m_window.reset();
        forgetEarlierSends(m_folder.path());
        ModemSimulator modem({QStringLiteral("--pace"), QStringLiteral("0.5"), QStringLiteral("--reply-after"),
                              QStringLiteral("1:+8613800000007:退订")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 2, 3, 10);
        connectThrough(windowLibrary(library));
        QStringList numbers;
        for (int i = 1; i <= 8; ++i)
            numbers << QStringLiteral("1380000000%1").arg(i);
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("周末八折"));
        control<QLineEdit>("Edit3")->setText(numbers.join(QLatin1Char(',')));
        control<QTabWidget>("PageControl1")->setCurrentIndex(0);
        QStringList seenWhileSending;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString text = label("deliveryLabel");
            if (m_window->Sending() && !text.isEmpty() && !seenWhileSending.contains(text))
                seenWhileSending << text;
        });
        watch.start(20);
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
        watch.stop();
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("information:发送完成,成功发送号码:7个;发送失败:0个;已退订未发:1个")});
        numbers.removeAt(6);
        QCOMPARE(modem.numbers(), numbers);
        QVERIFY2(std::any_of(seenWhileSending.begin(), seenWhileSending.end(),
                             [](const QString &text) { return !text.startsWith(QStringLiteral("送达: 已送达 0 个")); }),
                 qPrintable(seenWhileSending.join(QLatin1Char('|'))));
    }

    // The same text to numbers that had it asks first, on the web tab as
    // on the modem tab; 是 sends the rest only.
    void duplicateGuardOnTheWebTab()
    {
        send(QStringLiteral("周末八折"), QStringLiteral("13800000001,13800000002"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:短信发送成功!")});
        m_dialogs->choiceAnswers = {platform::Choice::Yes};
        send(QStringLiteral("周末八折"), QStringLiteral("13800000001, 13800000002,13800000003"));
        QCOMPARE(m_dialogs->texts().size(), 2);
        QVERIFY2(m_dialogs->texts().first().startsWith(QStringLiteral("choice:这条短信已经发给了其中2个号码(最近一次 ")),
                 qPrintable(m_dialogs->texts().first()));
        QVERIFY(
            m_dialogs->texts().first().endsWith(QStringLiteral("。\n是: 只发给其余1个号码\n否: 全部3个号码都发\n取消: 不发送")));
        QCOMPARE(lastSend().value("tos").toString(), QStringLiteral("13800000003"));
        // 取消 sends nothing; with nobody left the box offers no 是: only 否
        // and 取消.
        const int sends = sendCount();
        m_dialogs->choiceAnswers = {platform::Choice::Cancel, platform::Choice::Yes};
        send(QStringLiteral("周末八折"), QStringLiteral("13800000003"));
        QCOMPARE(m_dialogs->texts().size(), 1);
        send(QStringLiteral("周末八折"), QStringLiteral("13800000003"));
        QCOMPARE(m_dialogs->texts().size(), 1);
        QVERIFY2(m_dialogs->texts().last().endsWith(QStringLiteral("。\n否: 全部1个号码都发\n取消: 不发送")),
                 qPrintable(m_dialogs->texts().last()));
        QCOMPARE(m_dialogs->choiceOffers.back(), (std::vector<platform::Choice>{platform::Choice::No, platform::Choice::Cancel}));
        QCOMPARE(sendCount(), sends);
    }

    // Closing during a gateway call that never answers: the window goes at
    // once, the transfer is cancelled, and the send log says the outcome is
    // unknown.
    void closingDuringAGatewayCall()
    {
        const QString logFile = m_folder.filePath(QStringLiteral("发送记录.csv"));
        QFile::remove(logFile);
        m_gateway->script({QJsonObject{{"hang", true}}});
        control<QPlainTextEdit>("emobno")->setPlainText(QStringLiteral("13800000009"));
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("hi"));
        m_dialogs->boxes.clear();
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        QTRY_COMPARE(sendCount(), 1);
        QVERIFY(m_window->busy());
        closeAndEnd();
        QCOMPARE(m_dialogs->texts(), QStringList());
        QVERIFY2(QString::fromUtf8(readAll(logFile)).contains(QStringLiteral("网站,13800000009,已中止: 发送中关闭了窗口")),
                 qPrintable(QString::fromUtf8(readAll(logFile))
                                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                                .replace(QLatin1Char('\n'), QLatin1Char('|'))));
    }

    // Closing while the credential prompt is open: the answer given after
    // is not sent, and nothing waits for anything.
    void closingWithTheCredentialPromptOpen()
    {
        m_gateway->script({QJsonObject{{"require_auth", "op:secret"}}});
        m_dialogs->credentialAnswers.push_back(std::make_pair(QStringLiteral("op"), QStringLiteral("secret")));
        m_dialogs->onCredentials = [this] { m_window->close(); };
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("hi"));
        m_dialogs->boxes.clear();
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        QTRY_COMPARE(m_dialogs->credentialPrompts.size(), 1);
        QTRY_VERIFY(!m_window->isVisible());
        closeAndEnd();
        QTest::qWait(100);
        QCOMPARE(sendCount(), 0); // the refused request only: the answer given after the close never went out
        QCOMPARE(m_dialogs->texts(), QStringList());
    }

    // Closing during the balance query of the show.
    void closingDuringTheBalanceQuery()
    {
        m_gateway->script({QJsonObject{{"hang", true}}});
        m_window.reset();
        m_dialogs = std::make_unique<RecordingDialogs>();
        m_window = std::make_unique<Tsmsdp>(m_store, SmsLibrary{});
        m_window->show();
        QTRY_COMPARE(m_gateway->requests().size(), 1);
        QVERIFY(m_window->showSequenceRunning());
        closeAndEnd();
        QCOMPARE(m_dialogs->texts(), QStringList());
    }

    void counter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("chinese") << QStringLiteral("短信") << QStringLiteral("字符数:4");
        QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("字符数:4");
        QTest::newRow("cleared") << QString() << QStringLiteral("字符数:0");
    }
    void counter()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("x"));
        control<QPlainTextEdit>("econtent")->setPlainText(text);
        QCOMPARE(label("Label16"), shown);
        QCOMPARE(label("Label19"), QString());
    }
};

QTEST_MAIN(TestSmsdpWeb)
#include "tst_smsdpweb.moc"
