#include "platform/core/AnsiText.h"
#include "platform/core/ProgramFolder.h"
#include "sender/channels/Service.h"
#include "sender/record/DeliveryStatus.h"
#include "sender/record/SendLog.h"
#include "sender/settings/UntSmsControl.h"
#include "sender/window/UntSms.h"
#include "tests/support/AnyHour.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ModemSimulator.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/SendJournalRows.h"
#include "tests/support/ShiftedClock.h"
#include "tests/support/ShowSequence.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowLibrary.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <deque>

namespace {

// Records every call of the three library functions and answers sends from
// a script: a number is the result, "throw" raises a failure.
struct RecordingSms
{
    struct Connect
    {
        QByteArray vendor;
        int port;
        int baud;
    };
    QList<Connect> connects;
    QList<QPair<QByteArray, QByteArray>> sends; // number, text (code page 936)
    int disconnects = 0;
    int connectResult = 1;
    const char *chip = "TestChip";
    QStringList sendScript;              // results in order; missing ones are "1"
    std::function<void()> duringSend;    // runs on the window's thread during each send
    std::function<void()> duringConnect; // runs on the window's thread during a connect
    QByteArray lastError = "reason of the last failure";

    SmsLibrary library()
    {
        return SmsLibrary{[this](const char *vendor, int port, int baud, char **chipOut, int *) {
                              connects << Connect{vendor, port, baud};
                              if (duringConnect)
                                  QMetaObject::invokeMethod(qApp, duringConnect, Qt::BlockingQueuedConnection);
                              *chipOut = const_cast<char *>(chip);
                              return connectResult;
                          },
                          [this](const char *number, const char *text) {
                              sends << qMakePair(QByteArray(number), QByteArray(text));
                              // Sends run off the window's thread; what the test does
                              // meanwhile happens on the window's.
                              if (duringSend)
                                  QMetaObject::invokeMethod(qApp, duringSend, Qt::BlockingQueuedConnection);
                              const QString step = sendScript.isEmpty() ? QStringLiteral("1") : sendScript.takeFirst();
                              if (step == QLatin1String("throw"))
                                  throw std::runtime_error("fault inside the library: 库内部故障");
                              return step.toInt();
                          },
                          [this] {
                              ++disconnects;
                              return 1;
                          },
                          [this] { return lastError.constData(); },
                          {},
                          {},
                          {},
                          {}};
    }

    QStringList numbers() const
    {
        QStringList out;
        for (const auto &s : sends)
            out << platform::ansi::toUnicode(s.first);
        return out;
    }
};

} // namespace

class TestSmsdpModem : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    RecordingSms m_sms;
    FakeSecretStore m_store;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<Tsmsdp> m_window;

    template<typename T = QWidget> T *control(const char *name) { return m_window->findChild<T *>(QLatin1String(name)); }
    // Clicks and waits until the call or run it started has ended.
    void click(const char *name, int waitMilliseconds = 30000)
    {
        QTest::mouseClick(control<QAbstractButton>(name), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), waitMilliseconds);
    }
    // What a screen reader's "press" does: an accessibility action.
    void pressThroughAccessibility(const char *name)
    {
        QAccessibleInterface *button = QAccessible::queryAccessibleInterface(control(name));
        QVERIFY(button && button->actionInterface());
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    QString label(const char *name) { return control<QLabel>(name)->text(); }

    void makeWindow(const SmsLibrary &library)
    {
        m_window.reset();
        m_dialogs.reset();
        forgetEarlierSends(m_folder.path());
        m_dialogs = std::make_unique<RecordingDialogs>();
        m_window = std::make_unique<Tsmsdp>(m_store, library);
        QVERIFY(showAndWait(*m_window));
        m_dialogs->boxes.clear();
    }
    // The send log's last line, the reason of a failure included, without
    // the run and place it comes from.
    QString lastLogLine()
    {
        QFile log(m_folder.filePath(QStringLiteral("发送记录.csv")));
        static const QRegularExpression key(QStringLiteral(",\\d*,\\d*$"));
        return log.open(QIODevice::ReadOnly)
            ? QString::fromUtf8(log.readAll()).trimmed().section(QStringLiteral("\r\n"), -1).remove(key)
            : QString();
    }
    // `count` mobile numbers from `first` on: the prefix and eight digits.
    static QStringList mobiles(const char *prefix, int first, int count)
    {
        QStringList numbers;
        for (int i = first; i < first + count; ++i)
            numbers << QString::fromLatin1(prefix) + QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
        return numbers;
    }
    // The modem tab's text and numbers for the next 发送.
    void fillRun(const QString &text, const QStringList &numbers)
    {
        control<QPlainTextEdit>("Memo1")->setPlainText(text);
        control<QLineEdit>("Edit3")->setText(numbers.join(QLatin1Char(',')));
    }
    // The send log's lines of sends: delivery reports, which come when
    // they come, left out.
    QList<QStringList> sendLines()
    {
        QList<QStringList> lines;
        for (const QStringList &fields : SendLog::fieldsOf(readAll(m_folder.filePath(QStringLiteral("发送记录.csv"))))) {
            if (!DeliveryStatus::isReportWords(fields.value(3)))
                lines << fields;
        }
        return lines;
    }
    // The numbers a simulated modem sent (not those its network refused).
    static QStringList sentBy(const ModemSimulator &modem)
    {
        QStringList out;
        for (const QJsonObject &m : modem.messages()) {
            if (m.value(QLatin1String("result")).toString() == QLatin1String("sent"))
                out << m.value(QLatin1String("number")).toString();
        }
        return out;
    }
    // What the modem tab's label says whole (to a screen reader).
    QString heardLabel17() { return QAccessible::queryAccessibleInterface(control("Label17"))->text(QAccessible::Name); }
    // Two simulated modems on port 1, each its own SIM, with `first` and
    // `second` options besides.
    struct Pool
    {
        ModemSimulator first;
        ModemSimulator second;
        LoadedSmsLibrary library;
        Pool(const QStringList &firstOptions, const QStringList &secondOptions)
            : first(QStringList{QStringLiteral("--pace"), QStringLiteral("0.05"), QStringLiteral("--imsi"),
                                QStringLiteral("460001111111111")}
                    + firstOptions)
            , second(QStringList{QStringLiteral("--pace"), QStringLiteral("0.05"), QStringLiteral("--imsi"),
                                 QStringLiteral("460002222222222")}
                     + secondOptions)
        {
            library.mapPort1(first.device() + QLatin1Char(';') + second.device(), 1, 2, 10);
        }
    };

    void connectModem(const char *port = "1")
    {
        control<QLineEdit>("MsmPort")->setText(QString::fromLatin1(port));
        click("Button1");
    }

private slots:
    void initTestCase()
    {
        RegisterService1Soap();
        sendAtAnyHour();
    }
    void init()
    {
        platform::setProgramFolderForTesting(m_folder.path());
        m_sms = RecordingSms();
        makeWindow(m_sms.library());
    }
    void cleanup()
    {
        m_window.reset();
        QFile::remove(m_folder.filePath(QStringLiteral("msm.ini")));
        m_dialogs.reset();
        platform::setProgramFolderForTesting(QString());
    }

    void connectConvertsThePort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // -1: conversion fails
        QTest::newRow("digit") << QStringLiteral("1") << 1;
        QTest::newRow("blanks before") << QStringLiteral("  2") << 2;
        QTest::newRow("infrared") << QStringLiteral("0") << 0;
        QTest::newRow("hex") << QStringLiteral("$A") << 10;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("digit and blank") << QStringLiteral("1 ") << -1;
        QTest::newRow("letters") << QStringLiteral("COM") << -1;
    }
    void connectConvertsThePort()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        control<QLabel>("Label3")->setText(QStringLiteral("before"));
        control<QLineEdit>("MsmPort")->setText(text);
        click("Button1");
        if (port < 0) {
            QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("error:'%1' is not a valid integer value.").arg(text)});
            QCOMPARE(m_sms.connects.size(), 0);
            QCOMPARE(label("Label3"), QStringLiteral("before"));
            QVERIFY(!m_window->modemConnected());
            return;
        }
        QCOMPARE(m_dialogs->texts(), QStringList());
        QCOMPARE(m_sms.connects.size(), 1);
        QCOMPARE(m_sms.connects[0].port, port);
        QCOMPARE(m_sms.connects[0].baud, 9600);
        QCOMPARE(m_sms.connects[0].vendor, QByteArray("Ostrel"));
    }

    void connectOutcome_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("chip"); // "<null>": no description
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << 1 << QByteArray("Ostrel-Sim GSM") << QStringLiteral("连接成功,芯片为:Ostrel-Sim GSM!")
                                   << true;
        QTest::newRow("any non-zero") << -5 << QByteArray("X") << QStringLiteral("连接成功,芯片为:X!") << true;
        QTest::newRow("null description") << 1 << QByteArray("<null>") << QStringLiteral("连接成功,芯片为:!") << true;
        QTest::newRow("chinese description")
            << 1 << platform::ansi::fromUnicode(QStringLiteral("华为")) << QStringLiteral("连接成功,芯片为:华为!") << true;
        QTest::newRow("failed") << 0 << QByteArray("X") << QStringLiteral("连接失败!") << false;
    }
    void connectOutcome()
    {
        QFETCH(int, result);
        QFETCH(QByteArray, chip);
        QFETCH(QString, status);
        QFETCH(bool, connected);
        if (!connected) {
            // A failed connect ends a connection that was open.
            connectModem();
            QVERIFY(m_window->modemConnected());
        }
        m_sms.connectResult = result;
        m_sms.chip = chip == "<null>" ? nullptr : chip.constData();
        connectModem();
        QCOMPARE(label("Label3"), status);
        QCOMPARE(m_window->modemConnected(), connected);
        // Why a connect failed is one hover away.
        QCOMPARE(control<QLabel>("Label3")->toolTip(), connected ? QString() : QStringLiteral("reason of the last failure"));
    }

    // A library without the reason export still works.
    void libraryWithoutReasons()
    {
        SmsLibrary library = m_sms.library();
        library.Sms_LastError = nullptr;
        makeWindow(library);
        m_sms.connectResult = 0;
        connectModem();
        QCOMPARE(label("Label3"), QStringLiteral("连接失败!"));
        QCOMPARE(control<QLabel>("Label3")->toolTip(), QString());
        m_sms.connectResult = 1;
        connectModem();
        m_sms.sendScript = {"0"};
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a"));
        click("Button3");
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:0个;发送失败:1个")});
    }

    // A long run: the window's thread goes on handling events while the
    // modem works (so it paints), the label shows how far the run is, and
    // every control that would start or change a call is disabled until the
    // run ends.
    void windowStaysAliveDuringARun()
    {
        connectModem();
        QStringList numbers;
        for (int i = 1; i <= 300; ++i)
            numbers << QStringLiteral("1380000%1").arg(i, 4, 10, QLatin1Char('0'));
        control<QLineEdit>("Edit3")->setText(numbers.join(QLatin1Char(',')));
        QString at37;
        QString heardAt37;
        QString captionAt37;
        QStringList enabledAt37;
        m_sms.duringSend = [&] {
            if (m_sms.sends.size() == 37) {
                at37 = label("Label17");
                heardAt37 = QAccessible::queryAccessibleInterface(control("Label17"))->text(QAccessible::Name);
                captionAt37 = m_window->windowTitle();
                for (const char *name : {"Button1", "Button2", "Button3", "Button6", "LbButton2", "LbButton3", "Button4"})
                    if (control(name)->isEnabled())
                        enabledAt37 << QLatin1String(name);
                QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
            }
        };
        click("Button3");
        // The label keeps its text, which fits it; how far the run is, and
        // how long it still takes, are in the caption and heard with the
        // label.
        QCOMPARE(at37, QStringLiteral("发送中,请不要重复点击"));
        // 36 done while the 37th goes out.
        QCOMPARE(heardAt37.left(heardAt37.indexOf(QLatin1Char(','), 12)), QStringLiteral("发送中,请不要重复点击 36/300"));
        QVERIFY2(heardAt37.contains(QStringLiteral(", 约剩 ")), qPrintable(heardAt37));
        QVERIFY2(captionAt37.startsWith(QStringLiteral("短信群发 - 发送中 36/300, 约剩 ")), qPrintable(captionAt37));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("短信群发"));
        QCOMPARE(enabledAt37, (QStringList{"Button6", "Button4"}));
        QCOMPARE(m_sms.sends.size(), 300);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:300个;发送失败:0个")});
        QCOMPARE(label("Label17"), QStringLiteral("发送完成"));
        for (const char *name : {"Button1", "Button2", "Button3", "Button6", "LbButton2", "LbButton3"})
            QVERIFY2(control(name)->isEnabled(), name);
    }

    // Whatever the operator does during a run, through the mouse or a
    // screen reader, the run sends the text it started with to every
    // number it started with.
    void runCannotBeChangedMidway_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("断开 pressed") << "press Button2";
        QTest::newRow("断开 pressed by a screen reader") << "accessible Button2";
        QTest::newRow("连接 pressed by a screen reader") << "accessible Button1";
        QTest::newRow("保存 pressed by a screen reader") << "accessible LbButton2";
        QTest::newRow("发送 pressed by a screen reader") << "accessible Button3";
        QTest::newRow("text made longer than 70") << "text";
        QTest::newRow("numbers changed") << "numbers";
    }
    void runCannotBeChangedMidway()
    {
        QFETCH(QString, action);
        connectModem();
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("first"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
        const QByteArray name = action.section(QLatin1Char(' '), 1).toLatin1();
        bool pressedWhileEnabled = false;
        m_sms.duringSend = [&] {
            if (m_sms.sends.size() != 3)
                return;
            // A screen reader's press is a delayed click: what counts is
            // that the button is disabled when it comes.
            if (!name.isEmpty() && control(name.constData())->isEnabled())
                pressedWhileEnabled = true;
            if (action.startsWith(QLatin1String("press")))
                QTest::mouseClick(control<QAbstractButton>(name.constData()), Qt::LeftButton);
            else if (action.startsWith(QLatin1String("accessible")))
                pressThroughAccessibility(name.constData());
            else if (action == QLatin1String("text"))
                control<QPlainTextEdit>("Memo1")->setPlainText(QString(80, QLatin1Char('x')));
            else
                control<QLineEdit>("Edit3")->setText(QStringLiteral("99"));
        };
        click("Button3");
        QVERIFY(!pressedWhileEnabled);
        QCOMPARE(m_sms.numbers(), QString("1,2,3,4,5,6,7,8,9,10").split(QLatin1Char(',')));
        for (const auto &send : m_sms.sends)
            QCOMPARE(send.second, QByteArray("first"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:10个;发送失败:0个")});
        QCOMPARE(m_sms.disconnects, 0);
        QCOMPARE(m_sms.connects.size(), 1);
        QVERIFY(m_window->modemConnected());
    }

    // While a connect runs, 发送 is disabled: a screen reader's press is
    // refused like a click, instead of reporting a modem not connected.
    void sendIsRefusedWhileConnecting()
    {
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a"));
        bool sendEnabled = true;
        m_sms.duringConnect = [&] {
            sendEnabled = control("Button3")->isEnabled();
            pressThroughAccessibility("Button3");
        };
        connectModem();
        QVERIFY(!sendEnabled);
        QCOMPARE(m_dialogs->texts(), QStringList());
        QCOMPARE(m_sms.sends.size(), 0);
        QVERIFY(m_window->modemConnected());
    }

    // Closing the window in each state: it never waits for a prompt, and
    // the program's end waits only for the library call under way.
    void closingInEveryState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << "idle";
        QTest::newRow("connecting") << "connecting";
        QTest::newRow("disconnecting") << "disconnecting";
    }
    void closingInEveryState()
    {
        QFETCH(QString, state);
        if (state == QLatin1String("connecting")) {
            m_sms.duringConnect = [&] { m_window->close(); };
            connectModem();
        } else if (state == QLatin1String("disconnecting")) {
            QTest::mouseClick(control<QAbstractButton>("Button2"), Qt::LeftButton);
            QVERIFY(m_window->busy());
            m_window->close();
        } else {
            m_window->close();
        }
        QVERIFY(!m_window->isVisible());
        QCOMPARE(m_dialogs->texts(), QStringList());
        QElapsedTimer timer;
        timer.start();
        m_window.reset();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // What the closed window would have shown is dropped.
        QTest::qWait(50);
    }

    // A send that takes its time does not stop the window's thread.
    void eventsAreHandledWhileTheModemWorks()
    {
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a,b"));
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(20);
        SmsLibrary slow = m_sms.library();
        const auto send = slow.Sms_Send;
        slow.Sms_Send = [send](const char *number, const char *text) {
            QThread::msleep(300);
            return send(number, text);
        };
        makeWindow(slow);
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a,b"));
        click("Button3");
        QVERIFY2(ticks >= 10, qPrintable(QStringLiteral("only %1 timer ticks during a 600 ms run").arg(ticks)));
    }

    // Closing the window during a run asks; confirmed, the run stops after
    // the current number, reports what it did, and the window closes.
    void closingDuringARun_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }
    void closingDuringARun()
    {
        QFETCH(bool, confirm);
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
        m_dialogs->questionAnswers = {confirm};
        m_sms.duringSend = [&] {
            if (m_sms.sends.size() == 4)
                m_window->close();
        };
        click("Button3");
        const int sent = confirm ? 4 : 10;
        QCOMPARE(m_sms.sends.size(), sent);
        const QString summary = confirm ? QStringLiteral("information:发送已停止,成功发送号码:4个;发送失败:0个;未发送:6个")
                                        : QStringLiteral("information:发送完成,成功发送号码:10个;发送失败:0个");
        QCOMPARE(m_dialogs->texts(), (QStringList{QStringLiteral("question:正在发送短信,确定要停止吗?"), summary}));
        QCOMPARE(m_window->isVisible(), !confirm);
        QVERIFY(!m_window->Sending());
        QCOMPARE(label("Label17"), confirm ? QStringLiteral("发送已停止") : QStringLiteral("发送完成"));
        if (confirm)
            QVERIFY2(lastLogLine().endsWith(QStringLiteral(",10,未发送,,")), qPrintable(lastLogLine()));
    }

    // Every attempt lands in the send log beside the program, with the
    // library's reason for each failure.
    void everyAttemptIsLogged()
    {
        QFile::remove(m_folder.filePath(QStringLiteral("发送记录.csv")));
        connectModem();
        m_sms.sendScript = {"1", "0", "throw"};
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("通知"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("13800000001,13800000002,+8613800000003"));
        click("Button3");
        QFile log(m_folder.filePath(QStringLiteral("发送记录.csv")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray content = log.readAll();
        QVERIFY(content.startsWith("\xEF\xBB\xBF时间,通道,号码,结果,短信内容,设备,批次,序号\r\n"));
        QStringList lines = QString::fromUtf8(content.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        for (QString &line : lines)
            line = line.section(QLatin1Char(','), 1); // without the time
        // A fault inside the library: whether the message left is unknown.
        QCOMPARE(lines.mid(1),
                 (QStringList{
                     QStringLiteral("短信猫,13800000001,已发送,通知,,1,1"),
                     QStringLiteral("短信猫,13800000002,reason of the last failure,通知,,1,2"),
                     QStringLiteral(
                         "短信猫,'+8613800000003,\"结果未知,可能已收到 (fault inside the library: 库内部故障)\",通知,,1,3")}));
    }

    void disconnectAlwaysCallsTheLibrary()
    {
        click("Button2");
        QCOMPARE(m_sms.disconnects, 1);
        QCOMPARE(label("Label3"), QStringLiteral("已断开!"));
        connectModem();
        QVERIFY(m_window->modemConnected());
        click("Button2");
        QVERIFY(!m_window->modemConnected());
        QCOMPARE(m_sms.disconnects, 2);
    }

    // The program's end lets the library go of a connection that may be
    // open, once nothing runs on its lane: no thread of the library is
    // left to be ended where it stands as the process exits.
    void theProgramsEndLetsGoOfTheModem_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("disconnects");
        QTest::newRow("never connected") << "" << 0;
        QTest::newRow("connected") << "connect" << 1;
        QTest::newRow("a connect that failed") << "failed" << 0;
        QTest::newRow("disconnected by 断开") << "connect,Button2" << 1;
        QTest::newRow("connected, a run sent") << "connect,send" << 1;
    }
    void theProgramsEndLetsGoOfTheModem()
    {
        QFETCH(QString, before);
        QFETCH(int, disconnects);
        for (const QString &step : before.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (step == QLatin1String("connect")) {
                connectModem();
            } else if (step == QLatin1String("failed")) {
                m_sms.connectResult = 0;
                connectModem();
            } else if (step == QLatin1String("send")) {
                control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("通知"));
                control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2"));
                click("Button3");
            } else {
                click(step.toLatin1().constData());
            }
        }
        m_window->close();
        m_window.reset();
        QCOMPARE(m_sms.disconnects, disconnects);
    }

    void sendTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("connect");
        QTest::addColumn<QString>("box");
        QTest::newRow("71 bytes, not connected")
            << QString(71, QLatin1Char('a')) << false << QStringLiteral("短信内容不能大于70!");
        QTest::newRow("71 bytes, connected") << QString(71, QLatin1Char('a')) << true << QStringLiteral("短信内容不能大于70!");
        QTest::newRow("36 chinese characters") << QString(36, QChar(0x77ED)) << true << QStringLiteral("短信内容不能大于70!");
        QTest::newRow("70 bytes, not connected") << QString(70, QLatin1Char('a')) << false << QStringLiteral("请先连接!");
        QTest::newRow("35 chinese characters")
            << QString(35, QChar(0x77ED)) << true << QStringLiteral("发送完成,成功发送号码:1个;发送失败:0个");
        QTest::newRow("lines count 2 per break")
            << QString(34, QLatin1Char('a')) + QLatin1Char('\n') + QString(35, QLatin1Char('b')) << true
            << QStringLiteral("短信内容不能大于70!");
    }
    void sendTests()
    {
        QFETCH(QString, text);
        QFETCH(bool, connect);
        QFETCH(QString, box);
        if (connect)
            connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("10086"));
        control<QPlainTextEdit>("Memo1")->setPlainText(text);
        control<QLabel>("Label17")->setText(QStringLiteral("before"));
        click("Button3");
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:") + box});
        const bool ran = box.startsWith(QStringLiteral("发送完成"));
        QCOMPARE(m_sms.sends.size(), ran ? 1 : 0);
        QCOMPARE(label("Label17"), ran ? QStringLiteral("发送完成") : QStringLiteral("before"));
        QVERIFY(!m_window->Sending());
    }

    // A press of 发送 that reaches the handler during a run (the button is
    // disabled then, so only a direct call does) starts no second run.
    void runInProgressRefusesAnother()
    {
        connectModem();
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("hi"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a,b"));
        m_sms.duringSend = [&] {
            if (m_sms.sends.size() == 1)
                m_window->Button3Click();
        };
        click("Button3");
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("information:请先连接!"),
                              QStringLiteral("information:发送完成,成功发送号码:2个;发送失败:0个")}));
        QCOMPARE(m_sms.sends.size(), 2);
    }

    void splitting_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("sentTo");
        QTest::addColumn<QString>("summary");
        const QString s = QStringLiteral("发送完成,成功发送号码:%1个;发送失败:%2个");
        QTest::newRow("a,b,c") << QStringLiteral("a,b,c") << QStringList() << QStringList{"a", "b", "c"} << s.arg(3).arg(0);
        QTest::newRow("a,b,") << QStringLiteral("a,b,") << QStringList() << QStringList{"a", "b"} << s.arg(2).arg(0);
        QTest::newRow(",a") << QStringLiteral(",a") << QStringList() << QStringList{"", "a"} << s.arg(2).arg(0);
        QTest::newRow("a,,b") << QStringLiteral("a,,b") << QStringList() << QStringList{"a", "", "b"} << s.arg(3).arg(0);
        QTest::newRow("lone comma") << QStringLiteral(",") << QStringList() << QStringList{""} << s.arg(1).arg(0);
        QTest::newRow("empty") << QString() << QStringList() << QStringList() << s.arg(0).arg(0);
        // Trimmed, as the web send and the journal take them.
        QTest::newRow("blanks trimmed") << QStringLiteral(" a , b") << QStringList() << QStringList{"a", "b"} << s.arg(2).arg(0);
        QTest::newRow("full-width comma separates nothing")
            << QStringLiteral("a，b") << QStringList() << QStringList{"a，b"} << s.arg(1).arg(0);
        // 2: handed over, never confirmed; a throwing send: whether it left
        // is not known either. Neither is called failed.
        QTest::newRow("results 1, 0, 2, -1")
            << QStringLiteral("a,b,c,d") << QStringList{"1", "0", "2", "-1"} << QStringList{"a", "b", "c", "d"}
            << s.arg(1).arg(2) + QStringLiteral(";结果未知:1个");
        QTest::newRow("a throwing send") << QStringLiteral("a,b,c") << QStringList{"1", "throw", "1"}
                                         << QStringList{"a", "b", "c"} << s.arg(2).arg(0) + QStringLiteral(";结果未知:1个");
    }
    void splitting()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, script);
        QFETCH(QStringList, sentTo);
        QFETCH(QString, summary);
        connectModem();
        m_sms.sendScript = script;
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("通知\n明天"));
        control<QLineEdit>("Edit3")->setText(list);
        click("Button3");
        QCOMPARE(m_sms.numbers(), sentTo);
        for (const auto &send : m_sms.sends)
            QCOMPARE(send.second, platform::ansi::fromUnicode(QStringLiteral("通知\r\n明天")));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:") + summary});
        QCOMPARE(label("Label17"), QStringLiteral("发送完成"));
        QVERIFY(!m_window->Sending());
        QVERIFY(m_window->modemConnected());
    }

    // The text is taken when the run starts, as the operator last saw it.
    void textIsTakenWhenTheRunStarts()
    {
        connectModem();
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("first"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a,b"));
        m_sms.duringSend = [this] { control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("second")); };
        click("Button3");
        QCOMPARE(m_sms.sends.size(), 2);
        QCOMPARE(m_sms.sends[0].second, QByteArray("first"));
        QCOMPARE(m_sms.sends[1].second, QByteArray("first"));
    }

    void statusWhileSending()
    {
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("a"));
        QString during;
        QString heard;
        bool sendingDuring = false;
        m_sms.duringSend = [&] {
            during = label("Label17");
            heard = QAccessible::queryAccessibleInterface(control("Label17"))->text(QAccessible::Name);
            sendingDuring = m_window->Sending();
        };
        click("Button3");
        QCOMPARE(during, QStringLiteral("发送中,请不要重复点击"));
        QCOMPARE(heard, QStringLiteral("发送中,请不要重复点击 0/1"));
        QVERIFY(sendingDuring);
    }

    void counter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one chinese character") << QStringLiteral("短") << QStringLiteral("字符数:2");
        QTest::newRow("two lines") << QStringLiteral("ab\ncd") << QStringLiteral("字符数:6");
        QTest::newRow("emptied") << QString() << QStringLiteral("字符数:0");
    }
    void counter()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("x"));
        control<QPlainTextEdit>("Memo1")->setPlainText(text);
        QCOMPARE(label("Label19"), shown);
        QCOMPARE(label("Label16"), QString());
        QCOMPARE(label("Label17"), QString());
    }

    void typingUpdatesTheCounter()
    {
        auto *memo = control<QPlainTextEdit>("Memo1");
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("abc"));
        QCOMPARE(label("Label19"), QStringLiteral("字符数:3"));
        QTest::keyClick(memo, Qt::Key_Return);
        QCOMPARE(label("Label19"), QStringLiteral("字符数:5"));
    }

    // Modems that fail during a run: the run ends in its summary within
    // bounded time, counting exactly the messages the modem took, and the
    // window is ready for the next run.
    void modemFaultsDuringARun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("numbers");
        QTest::addColumn<int>("taken"); // messages the modem accepts
        QTest::newRow("drops off after 40 of 100") << QStringList{"--drop-after", "40"} << 100 << 40;
        QTest::newRow("answers noise after 5 of 10") << QStringList{"--garbage-after", "5"} << 10 << 5;
        QTest::newRow("echoes everything, ATE0 notwithstanding") << QStringList{"--stuck-echo"} << 10 << 10;
    }
    void modemFaultsDuringARun()
    {
        QFETCH(QStringList, options);
        QFETCH(int, numbers);
        QFETCH(int, taken);
        ModemSimulator modem(options);
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 1, 1);
        makeWindow(windowLibrary(library));
        connectModem("1");
        QVERIFY2(label("Label3").startsWith(QStringLiteral("连接成功")), qPrintable(label("Label3")));
        fillRun(QStringLiteral("会员日"), mobiles("138", 0, numbers));
        m_dialogs->boxes.clear();
        QElapsedTimer timer;
        timer.start();
        click("Button3", 120000);
        const qint64 elapsed = timer.elapsed();
        qInfo("%s: run of %d ended after %lld ms", QTest::currentDataTag(), numbers, elapsed);
        // Noise may hold the prompt's ">": a message then handed over and
        // never confirmed is unknown, not failed.
        QCOMPARE(m_dialogs->texts().size(), 1);
        const QRegularExpressionMatch summary =
            QRegularExpression(
                QStringLiteral("^information:发送完成,成功发送号码:(\\d+)个;发送失败:(\\d+)个(?:;结果未知:(\\d+)个)?$"))
                .match(m_dialogs->texts().first());
        QVERIFY2(summary.hasMatch(), qPrintable(m_dialogs->texts().first()));
        QCOMPARE(summary.captured(1).toInt(), taken);
        QCOMPARE(summary.captured(2).toInt() + summary.captured(3).toInt(), numbers - taken);
        // The sends and the failures at once take seconds (under ten on a
        // quiet machine); a wait of the command time for each number after
        // the fault would take minutes (three tries of 1 s for each).
        QVERIFY2(elapsed < 90000, qPrintable(QString::number(elapsed)));
        QCOMPARE(modem.messages().size(), taken);
        QCOMPARE(label("Label17"), QStringLiteral("发送完成"));
        if (taken < numbers)
            QVERIFY2(lastLogLine().contains(QStringLiteral("调制解调器不再应答")), qPrintable(lastLogLine()));
    }

    // The modem is unplugged between two runs: the second fails at once with
    // the reason, and after plugging it back in a connect brings it back.
    void modemUnpluggedBetweenRuns()
    {
        ModemSimulator modem;
        LoadedSmsLibrary library;
        // A modem that waited its command time for each number would take
        // 3 tries of 5 s: failing at once is well below a tenth of that.
        library.mapPort1(modem.device(), 5, 2);
        makeWindow(windowLibrary(library));
        connectModem("1");
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("hi"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("13800000001,13800000002,13800000003"));
        const QString allSent = QStringLiteral("information:发送完成,成功发送号码:3个;发送失败:0个");
        click("Button3");
        QCOMPARE(m_dialogs->texts(), QStringList{allSent});

        modem.unplug();
        m_dialogs->boxes.clear();
        // The same text to the same numbers: sent to all again, as asked.
        m_dialogs->choiceAnswers = {platform::Choice::No, platform::Choice::No};
        QElapsedTimer timer;
        timer.start();
        click("Button3");
        QCOMPARE(m_dialogs->texts().size(), 2);
        QVERIFY2(m_dialogs->texts().first().startsWith(QStringLiteral("choice:这条短信已经发给了其中3个号码")),
                 qPrintable(m_dialogs->texts().first()));
        QCOMPARE(m_dialogs->texts().last(), QStringLiteral("information:发送完成,成功发送号码:0个;发送失败:3个"));
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(lastLogLine().endsWith(QStringLiteral(",调制解调器已断开,hi,") + modem.device()), qPrintable(lastLogLine()));

        modem.plugIn();
        connectModem("1");
        QVERIFY2(label("Label3").startsWith(QStringLiteral("连接成功")), qPrintable(label("Label3")));
        m_dialogs->boxes.clear();
        // Asked again: the first run's numbers have it, so all again.
        click("Button3");
        QCOMPARE(m_dialogs->texts().size(), 2);
        QCOMPARE(m_dialogs->texts().last(), allSent);
        QCOMPARE(modem.messages().size(), 6);
    }

    // A run that meets its SIM's budget waits: the modem tab says why and
    // until when (whole in what a screen reader hears and in the caption),
    // the window stays usable and the summary waits for the real end.
    // Closed during the wait, after the next start and connect the run is
    // offered; with 是 its text is shown and its numbers not sent go, under
    // the same budget: the journal still knows what the SIM sent.
    void aRunThatWaitsForItsBudgetAcrossARestart()
    {
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")), "[Limits]\r\nPerSimHour=2\r\nHours=00:00-24:00\r\n");
        makeWindow(m_sms.library());
        connectModem();
        fillRun(QStringLiteral("会员日"), {"1", "2", "3", "4"});
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_COMPARE(m_window->sends().state(SendController::Lane::Modem), SendController::State::Waiting);
        QCOMPARE(m_sms.sends.size(), 2);
        const QString again = QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("HH:mm"));
        const QString why = QStringLiteral("已达到每卡每小时上限, %1 继续 (还有 2 个号码)").arg(again);
        const QString heard = QAccessible::queryAccessibleInterface(control("Label17"))->text(QAccessible::Name);
        // A minute may turn between the run's moment and the test's.
        QVERIFY2(heard == why
                     || heard
                         == QStringLiteral("已达到每卡每小时上限, %1 继续 (还有 2 个号码)")
                                .arg(QDateTime::currentDateTime().addSecs(3540).toString(QStringLiteral("HH:mm"))),
                 qPrintable(heard));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("短信群发 - ") + heard);
        QVERIFY2(label("Label17").endsWith(QStringLiteral("继续发送")), qPrintable(label("Label17")));
        QVERIFY(m_dialogs->boxes.empty());
        // The web tab works; the modem tab's calls wait for the run.
        QVERIFY(control("Button6")->isEnabled());
        QVERIFY(!control("Button3")->isEnabled());
        // Closed: asked, as during a run; stopped, the window goes.
        m_dialogs->questionAnswers = {true};
        m_window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 30000);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("question:正在发送短信,确定要停止吗?"),
                              QStringLiteral("information:发送已停止,成功发送号码:2个;发送失败:0个;未发送:2个")}));
        // Started again: the members' list is the workbook's, the text empty.
        m_window.reset();
        m_dialogs = std::make_unique<RecordingDialogs>();
        m_window = std::make_unique<Tsmsdp>(m_store, m_sms.library());
        QVERIFY(showAndWait(*m_window));
        m_dialogs->boxes.clear();
        m_dialogs->questionAnswers = {true};
        // Not click(): the offered run goes on as the connect ends, and the
        // window stays busy with its wait.
        control<QLineEdit>("MsmPort")->setText(QStringLiteral("1"));
        QTest::mouseClick(control<QAbstractButton>("Button1"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->sends().state(SendController::Lane::Modem), SendController::State::Waiting, 30000);
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("question:") + SendTexts::unfinished(QStringLiteral("会员日"), 2)});
        QCOMPARE(control<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("会员日"));
        // Within the hour the SIM sent its two: nothing more yet.
        QTest::qWait(300);
        QCOMPARE(m_sms.sends.size(), 2);
        m_dialogs->questionAnswers = {true};
        m_window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), 30000);
    }

    // With the operator's defaults (180 an hour, 900 a day, 08:00-21:00),
    // a run of 179 numbers at 10:00 goes exactly as it did without them:
    // the same label, progress and summary, no wait and no estimate.
    void withTheDefaultsARunInsideTheHoursGoesAsBefore()
    {
        setLimitDefaultsForTesting(nullptr);
        ShiftedClock clock(QDateTime(QDate::currentDate(), QTime(10, 0)));
        setSendClockForTesting(&clock);
        const auto testDefaultsAgain = qScopeGuard([] {
            setSendClockForTesting(nullptr);
            sendAtAnyHour();
        });
        makeWindow(m_sms.library());
        connectModem();
        control<QLineEdit>("Edit3")->setText(mobiles("138", 1, 179).join(QLatin1Char(',')));
        QString at37;
        QString heardAt37;
        bool waited = false;
        m_sms.duringSend = [&] {
            waited = waited || m_window->sends().state(SendController::Lane::Modem) == SendController::State::Waiting;
            if (m_sms.sends.size() == 37) {
                at37 = label("Label17");
                heardAt37 = heardLabel17();
            }
        };
        click("Button3");
        QCOMPARE(at37, QStringLiteral("发送中,请不要重复点击"));
        QCOMPARE(heardAt37.left(heardAt37.indexOf(QLatin1Char(','), 12)), QStringLiteral("发送中,请不要重复点击 36/179"));
        QVERIFY2(!heardAt37.contains(QStringLiteral("预计")), qPrintable(heardAt37));
        QVERIFY(!waited);
        QCOMPARE(m_sms.sends.size(), 179);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:179个;发送失败:0个")});
        QCOMPARE(label("Label17"), QStringLiteral("发送完成"));
    }

    // PerSimHour=5 on a pool of two simulated modems, each its own SIM: the
    // run waits after ten sends, five on each, and says why and until when.
    // A registration lost during the wait is shown in the modem's chip
    // text. Stopped, the summary counts what was sent.
    void aPoolOfTwoWaitsForItsHour()
    {
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")), "[Limits]\r\nPerSimHour=5\r\nHours=00:00-24:00\r\n");
        Pool pool({}, {QStringLiteral("--unregister-after"), QStringLiteral("5")});
        makeWindow(windowLibrary(pool.library));
        connectModem("1");
        QCOMPARE(label("Label3"), QStringLiteral("连接成功,芯片为:2/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5)!"));
        fillRun(QStringLiteral("会员日"), mobiles("137", 1, 14));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->sends().state(SendController::Lane::Modem), SendController::State::Waiting, 30000);
        QCOMPARE(sentBy(pool.first).size(), 5);
        QCOMPARE(sentBy(pool.second).size(), 5);
        const QString heard = heardLabel17();
        const auto why = [](int secs) {
            return QStringLiteral("已达到每卡每小时上限, %1 继续 (还有 4 个号码)")
                .arg(QDateTime::currentDateTime().addSecs(secs).toString(QStringLiteral("HH:mm")));
        };
        // A minute may turn between the first send's end and now.
        QVERIFY2(heard == why(3600) || heard == why(3540), qPrintable(heard));
        QVERIFY(m_dialogs->boxes.empty());
        // The second modem's network let its SIM go as its fifth send
        // ended: told while the run waits.
        QTRY_COMPARE_WITH_TIMEOUT(label("Label3"),
                                  QStringLiteral("连接成功,芯片为:2/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 未注册)!"), 10000);
        QCOMPARE(m_window->sends().state(SendController::Lane::Modem), SendController::State::Waiting);
        // Nothing more goes within the hour.
        QTest::qWait(300);
        QCOMPARE(sentBy(pool.first).size() + sentBy(pool.second).size(), 10);
        m_dialogs->questionAnswers = {true};
        click("Button4");
        QTRY_COMPARE_WITH_TIMEOUT(m_window->sends().state(SendController::Lane::Modem), SendController::State::Idle, 10000);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("question:正在发送短信,确定要停止吗?"),
                              QStringLiteral("information:发送已停止,成功发送号码:10个;发送失败:0个;未发送:4个")}));
    }

    // A card the network bars (+CMS ERROR 21 after two sends): set aside
    // for the day, told once in a box that does not stop the run, and its
    // numbers, the refused ones too, go on the other modem, each once.
    void aBarredCardIsSetAsideOnThePool()
    {
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")), "[Limits]\r\nHours=00:00-24:00\r\n");
        Pool pool({QStringLiteral("--bar-after"), QStringLiteral("2"), QStringLiteral("--bar-code"), QStringLiteral("21")}, {});
        makeWindow(windowLibrary(pool.library));
        connectModem("1");
        const QStringList numbers = mobiles("137", 1, 16);
        fillRun(QStringLiteral("会员日"), numbers);
        click("Button3");
        QTRY_COMPARE_WITH_TIMEOUT(m_window->sends().state(SendController::Lane::Modem), SendController::State::Idle, 30000);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{
                     QStringLiteral("information:第1个短信猫的卡可能被运营商限制发送, 已停用到明天; 其余号码由其他短信猫发送"),
                     QStringLiteral("information:发送完成,成功发送号码:16个;发送失败:0个")}));
        QCOMPARE(sentBy(pool.first).size(), 2);
        QStringList sent = sentBy(pool.first) + sentBy(pool.second);
        sent.sort();
        QStringList expected = numbers;
        expected.sort();
        QCOMPARE(sent, expected);
        // The log says why the refused ones went again.
        QFile log(m_folder.filePath(QStringLiteral("发送记录.csv")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString lines = QString::fromUtf8(log.readAll());
        QVERIFY2(lines.contains(QStringLiteral("卡可能被运营商限制发送")), qPrintable(lines));
    }

    // The sending hours end while a run goes (the clock set to 20:59:54,
    // going at its own pace): while it sends, the modem tab says when it
    // will be done; then the run waits, says until when, and sends nothing
    // more.
    void theEndOfTheHoursMakesARunWait()
    {
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")), "[Limits]\r\nHours=08:00-21:00\r\n");
        ShiftedClock clock(QDateTime(QDate::currentDate(), QTime(20, 59, 54)));
        setSendClockForTesting(&clock);
        const auto systemClockAgain = qScopeGuard([] { setSendClockForTesting(nullptr); });
        ModemSimulator modem({QStringLiteral("--pace"), QStringLiteral("0.2")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 1, 2, 10);
        makeWindow(windowLibrary(library));
        connectModem("1");
        fillRun(QStringLiteral("会员日"), mobiles("137", 1, 60));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        // Sixty numbers at five a second at most do not go in six seconds.
        bool shown = false;
        QTRY_VERIFY_WITH_TIMEOUT((shown = shown
                                      || (m_window->sends().state(SendController::Lane::Modem) == SendController::State::Running
                                          && label("Label17").startsWith(QStringLiteral("预计 明天 08:")))),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->sends().state(SendController::Lane::Modem), SendController::State::Waiting, 30000);
        QCOMPARE(m_window->sends().progress().why, RunPacer::Why::Hours);
        const int sent = static_cast<int>(sentBy(modem).size());
        QVERIFY2(sent < 60, qPrintable(QString::number(sent)));
        const QString heard = heardLabel17();
        QVERIFY2(heard.startsWith(QStringLiteral("不在发送时段 08:00-21:00, 明天 08:00 继续 (还有 %1 个号码)").arg(60 - sent)),
                 qPrintable(heard));
        // The rest goes at the pace measured: within minutes of 08:00.
        static const QRegularExpression estimate(QStringLiteral(", 预计 明天 08:[0-5]\\d 发完$"));
        QVERIFY2(estimate.match(heard).hasMatch(), qPrintable(heard));
        QVERIFY2(label("Label17").contains(QStringLiteral("明天 08:00 继续")), qPrintable(label("Label17")));
        QTest::qWait(500);
        QCOMPARE(sentBy(modem).size(), sent);
        m_dialogs->questionAnswers = {true};
        click("Button4");
        QTRY_COMPARE_WITH_TIMEOUT(m_window->sends().state(SendController::Lane::Modem), SendController::State::Idle, 10000);
    }

    // Outside the sending hours, the web tab asks before it sends; 否
    // sends nothing.
    void theWebTabAsksOutsideTheHours()
    {
        // Hours that ended a minute ago, or begin in a minute.
        const QTime now = QTime::currentTime();
        const QTime from = now.hour() >= 1 ? QTime(0, 0) : QTime(2, 0);
        const QTime to = now.hour() >= 1 ? QTime(now.hour(), 0) : QTime(23, 0);
        const QString hours = from.toString(QStringLiteral("HH:mm")) + QLatin1Char('-') + to.toString(QStringLiteral("HH:mm"));
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")), ("[Limits]\r\nHours=" + hours + "\r\n").toLatin1());
        makeWindow(m_sms.library());
        control<QTabWidget>("PageControl1")->setCurrentIndex(1);
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("会员日"));
        m_dialogs->questionAnswers = {false};
        click("Button6");
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("question:现在不在发送时段 %1, 仍要发送吗?").arg(hours)});
    }

    // A value of [Limits] that is refused is named once, in words, at the
    // show; its default holds.
    void aRefusedLimitIsNamedOnce()
    {
        writeAll(m_folder.filePath(QStringLiteral("msm.ini")), "[Limits]\r\nPerSimHour=lots\r\nHours=00:00-24:00\r\n");
        // The operator's defaults, not the tests' own.
        setLimitDefaultsForTesting(nullptr);
        const auto anyHourAgain = qScopeGuard([] { sendAtAnyHour(); });
        m_window.reset();
        m_dialogs = std::make_unique<RecordingDialogs>();
        m_window = std::make_unique<Tsmsdp>(m_store, m_sms.library());
        QVERIFY(showAndWait(*m_window));
        // Beside the balance query's box (no gateway here).
        QCOMPARE(m_dialogs->texts().filter(QStringLiteral("information:")),
                 QStringList{QStringLiteral("information:msm.ini 的 [Limits] 中有无效的设置:\n"
                                            "PerSimHour=lots: 应为 1 到 100000 之间的整数, 已改用默认值 180")});
        QCOMPARE(m_window->sends().limits().perSimHour, 180);
    }

    // The stop question pauses the run while it is open: no number starts
    // meanwhile. Declined, the run goes on where it paused.
    void stopQuestionPausesTheRun()
    {
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3,4,5,6,7,8,9,10"));
        m_sms.duringSend = [&] {
            if (m_sms.sends.size() == 4)
                QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
        };
        qsizetype atQuestion = -1;
        qsizetype afterWaiting = -1;
        m_dialogs->onBox = [&] {
            if (m_dialogs->boxes.back().kind != QLatin1String("question"))
                return;
            QTest::qWait(100); // the number in flight ends
            atQuestion = m_sms.sends.size();
            QTest::qWait(400);
            afterWaiting = m_sms.sends.size();
        };
        m_dialogs->questionAnswers = {false};
        click("Button3");
        QVERIFY(atQuestion >= 4 && atQuestion <= 5);
        QCOMPARE(afterWaiting, atQuestion);
        QCOMPARE(m_sms.sends.size(), 10);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("question:正在发送短信,确定要停止吗?"),
                              QStringLiteral("information:发送完成,成功发送号码:10个;发送失败:0个")}));
        QVERIFY(m_window->isVisible());
    }

    // A run that ends while another box is open: its summary waits for it,
    // and never stacks on top of it.
    void runEndingWhileABoxIsOpen()
    {
        SmsLibrary slow = m_sms.library();
        const auto send = slow.Sms_Send;
        slow.Sms_Send = [send](const char *number, const char *text) {
            QThread::msleep(100);
            return send(number, text);
        };
        makeWindow(slow);
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3"));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QVERIFY(m_window->Sending());
        // The web tab's send fails (no endpoint): its error box stays open
        // until the modem run is over.
        qsizetype boxesWhileOpen = -1;
        bool runEndedMeanwhile = false;
        m_dialogs->onBox = [&] {
            if (m_dialogs->boxes.back().kind != QLatin1String("error"))
                return;
            // Every number done: the run waits for its summary to show.
            runEndedMeanwhile = QTest::qWaitFor(
                [&] { return m_window->sends().state(SendController::Lane::Modem) == SendController::State::Reporting; }, 5000);
            QTest::qWait(100);
            boxesWhileOpen = qsizetype(m_dialogs->boxes.size());
        };
        control<QPlainTextEdit>("econtent")->setPlainText(QStringLiteral("hi"));
        QTest::mouseClick(control<QAbstractButton>("Button6"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy() && m_dialogs->boxes.size() == 2, 10000);
        QVERIFY(runEndedMeanwhile);
        QCOMPARE(boxesWhileOpen, 1);
        QVERIFY2(m_dialogs->texts().first().startsWith(QStringLiteral("error:No WSDL or URL property")),
                 qPrintable(m_dialogs->texts().first()));
        QCOMPARE(m_dialogs->texts().last(), QStringLiteral("information:发送完成,成功发送号码:3个;发送失败:0个"));
        QCOMPARE(label("Label17"), QStringLiteral("发送完成"));
    }

    // Confirmed during a run, the close stops it after the number in
    // flight; the summary shows, then the window goes. When the run ends
    // while the question is open, the close is not lost either.
    void confirmedCloseIsNeverLost()
    {
        connectModem();
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3"));
        m_sms.duringSend = [&] {
            if (m_sms.sends.size() == 3)
                QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
        };
        m_dialogs->onBox = [&] {
            if (m_dialogs->boxes.back().kind == QLatin1String("question"))
                QTest::qWait(300); // the last number ends meanwhile
        };
        m_dialogs->questionAnswers = {true};
        click("Button3");
        QTRY_VERIFY(!m_window->isVisible());
        QCOMPARE(m_sms.sends.size(), 3);
        QCOMPARE(m_dialogs->texts(),
                 (QStringList{QStringLiteral("question:正在发送短信,确定要停止吗?"),
                              QStringLiteral("information:发送完成,成功发送号码:3个;发送失败:0个")}));
    }

    // The same text to numbers that may have it already asks first.
    void duplicateGuard_data()
    {
        QTest::addColumn<int>("answer"); // platform::Choice
        QTest::addColumn<QStringList>("sentAgain");
        QTest::addColumn<QString>("summary"); // empty: none
        // The rest: 2 (it failed) and the two new numbers.
        QTest::newRow("是: the rest only") << int(platform::Choice::Yes) << QStringList{"2", "4", "5"}
                                           << QStringLiteral("information:发送完成,成功发送号码:3个;发送失败:0个");
        QTest::newRow("否: all") << int(platform::Choice::No) << QStringList{"1", "2", "3", "4", "5"}
                                 << QStringLiteral("information:发送完成,成功发送号码:5个;发送失败:0个");
        QTest::newRow("取消: nothing") << int(platform::Choice::Cancel) << QStringList() << QString();
    }
    void duplicateGuard()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, sentAgain);
        QFETCH(QString, summary);
        connectModem();
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("会员日"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3"));
        m_sms.sendScript = {"1", "0", "2"}; // sent, failed, unknown
        click("Button3");
        // A new text asks nothing.
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("新品"));
        click("Button3");
        QCOMPARE(m_dialogs->texts().size(), 2);
        m_sms.sends.clear();
        m_dialogs->boxes.clear();

        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("会员日"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("1,2,3,4,5"));
        m_dialogs->choiceAnswers = {platform::Choice(answer)};
        const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        click("Button3");
        const QStringList boxes = m_dialogs->texts();
        QVERIFY(!boxes.isEmpty());
        // 1 (sent) and 3 (unknown) may have it; 2 failed.
        const QString asked = QStringLiteral("choice:这条短信已经发给了其中2个号码(最近一次 %1)。\n是: 只发给其余3个号码\n"
                                             "否: 全部5个号码都发\n取消: 不发送");
        QVERIFY2(boxes.first() == asked.arg(when)
                     || boxes.first()
                         == asked.arg(QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                 qPrintable(boxes.first()));
        QCOMPARE(m_sms.numbers(), sentAgain);
        if (summary.isEmpty())
            QCOMPARE(boxes.size(), 1);
        else
            QCOMPARE(boxes.last(), summary);
    }

    // The modem drops off mid-run and comes back: the window says it waits
    // for it, the number that met it goes out once it is back, and every
    // number reaches the modem once.
    void modemThatComesBackDuringARun()
    {
        ModemSimulator modem(
            {QStringLiteral("--unplug-after"), QStringLiteral("2"), QStringLiteral("--replug-after"), QStringLiteral("2")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 1, 2, 20);
        makeWindow(windowLibrary(library));
        connectModem("1");
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("会员日"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("13800000001,13800000002,13800000003,13800000004,13800000005"));
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        // Two done, the third waits.
        QTRY_COMPARE_WITH_TIMEOUT(label("Label17"), QStringLiteral("等待短信猫恢复… 2/5"), 5000);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("短信群发 - 等待短信猫恢复… 2/5"));
        QCOMPARE(QAccessible::queryAccessibleInterface(control("Label17"))->text(QAccessible::Name),
                 QStringLiteral("等待短信猫恢复… 2/5"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 20000);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:5个;发送失败:0个")});
        QCOMPARE(modem.numbers(), (QStringList{"13800000001", "13800000002", "13800000003", "13800000004", "13800000005"}));
        QVERIFY2(label("Label3").startsWith(QStringLiteral("连接成功")), qPrintable(label("Label3")));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("短信群发"));
    }

    // The program looks up what the library offers beyond the three
    // functions it binds at load time: all five, from this library.
    void optionalExportsAreFound()
    {
        QLibrary library(QStringLiteral(SMS_LIBRARY_FILE));
        QVERIFY(library.load());
        SmsLibrary sms;
        sms.lookUpOptional([&library](const char *name) { return library.resolve(name); });
        QVERIFY(sms.Sms_LastError && sms.Sms_Status && sms.Sms_StopWaiting && sms.Sms_Modems && sms.Sms_LastDevice);
        QCOMPARE(sms.Sms_Modems(), 0); // nothing connected
        SmsLibrary none;
        none.lookUpOptional([](const char *) -> QFunctionPointer { return nullptr; });
        QVERIFY(!none.Sms_LastError && !none.Sms_Modems);
    }

    // A port of four modems: the run goes out on four lanes at once. One
    // modem drops out for good after three messages; its numbers go to the
    // others. Every number reaches exactly one modem, and the send log
    // names it.
    void fourModemsOneDropsOut()
    {
        std::vector<std::unique_ptr<ModemSimulator>> modems;
        QStringList devices;
        for (int i = 0; i < 4; ++i) {
            QStringList options{QStringLiteral("--pace"), QStringLiteral("0.1")};
            if (i == 1)
                options << QStringLiteral("--unplug-after") << QStringLiteral("3");
            modems.push_back(std::make_unique<ModemSimulator>(options));
            devices << modems.back()->device();
        }
        LoadedSmsLibrary library;
        library.mapPort1(devices.join(QLatin1Char(';')), 1, 2, 10);
        makeWindow(windowLibrary(library));
        connectModem("1");
        QCOMPARE(label("Label3"), QStringLiteral("连接成功,芯片为:4/4 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5, 4/5, 4/5)!"));
        const QStringList numbers = mobiles("136", 1, 40);
        fillRun(QStringLiteral("会员日"), numbers);
        QElapsedTimer timer;
        timer.start();
        click("Button3");
        qInfo("40 numbers on four modems, one dropping out, in %lld ms", timer.elapsed());
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:40个;发送失败:0个")});
        QHash<QString, QString> reachedOn;
        for (int i = 0; i < 4; ++i) {
            for (const QString &number : modems[std::size_t(i)]->numbers()) {
                QVERIFY2(!reachedOn.contains(number), qPrintable(number));
                reachedOn.insert(number, devices.at(i));
            }
        }
        QCOMPARE(reachedOn.size(), 40);
        QCOMPARE(modems[1]->numbers().size(), 3);
        const QList<QStringList> lines = sendLines();
        QCOMPARE(lines.size(), 40);
        for (const QStringList &fields : lines)
            QCOMPARE(fields.mid(3, 3),
                     (QStringList{QStringLiteral("已发送"), QStringLiteral("会员日"), reachedOn.value(fields.value(2))}));
    }

    // A port of two where one modem is not there at 连接: plugged in a
    // while later, it takes numbers of the run under way, and the status
    // says both are there.
    void aModemPluggedInLateJoinsTheRun()
    {
        ModemSimulator first({QStringLiteral("--pace"), QStringLiteral("0.2")});
        ModemSimulator late({QStringLiteral("--pace"), QStringLiteral("0.2")});
        late.unplug();
        LoadedSmsLibrary library;
        library.mapPort1(first.device() + QLatin1Char(';') + late.device(), 1, 2, 10);
        makeWindow(windowLibrary(library));
        connectModem("1");
        QVERIFY2(
            label("Label3").startsWith(QStringLiteral("连接成功,芯片为:1/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5); 无法打开")),
            qPrintable(label("Label3")));
        const QStringList numbers = mobiles("135", 1, 20);
        fillRun(QStringLiteral("会员日"), numbers);
        QTest::mouseClick(control<QAbstractButton>("Button3"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(first.numbers().size() >= 3, 10000);
        late.plugIn();
        QTRY_COMPARE_WITH_TIMEOUT(label("Label3"),
                                  QStringLiteral("连接成功,芯片为:2/2 个: Ostrel-Sim GSM-Modem-900 (信号 4/5, 4/5)!"), 10000);
        QVERIFY(m_window->Sending());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->busy(), 30000);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:20个;发送失败:0个")});
        QVERIFY2(!late.numbers().isEmpty(), "the modem plugged in late took no number of the run");
        QStringList all = first.numbers() + late.numbers();
        all.sort();
        QCOMPARE(all, numbers);
    }

    // The modem tab says how the last run's messages stand by their status
    // reports, updated as they come, fully visible, and heard by a screen
    // reader; on the other tabs it is not there.
    void deliveriesOfTheLastRun()
    {
        ModemSimulator modem({QStringLiteral("--report-status"), QStringLiteral("13800000003:0x43"),
                              QStringLiteral("--report-delay"), QStringLiteral("0.5")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 2, 3, 10);
        makeWindow(windowLibrary(library));
        control<QTabWidget>("PageControl1")->setCurrentIndex(0);
        connectModem("1");
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("会员日"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("13800000001,13800000002,13800000003,13800000004,13800000005"));
        click("Button3");
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:5个;发送失败:0个")});
        auto *delivery = control<QLabel>("deliveryLabel");
        const QString final = QStringLiteral("送达: 已送达 4 个, 未送达 1 个, 等待报告 0 个");
        QTRY_COMPARE_WITH_TIMEOUT(delivery->text(), final, 15000);
        QVERIFY(delivery->isVisible());
        QCOMPARE(QAccessible::queryAccessibleInterface(delivery)->text(QAccessible::Name), final);
        const QRect needed = delivery->fontMetrics().boundingRect(QRect(0, 0, delivery->width(), 1000), Qt::TextWordWrap, final);
        QVERIFY2(needed.height() <= delivery->height() && needed.width() <= delivery->width(),
                 qPrintable(QStringLiteral("%1x%2 for %3x%4")
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(delivery->width())
                                .arg(delivery->height())));
        control<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QVERIFY(!delivery->isVisible());
        // One report line per number in the send log.
        QFile log(m_folder.filePath(QStringLiteral("发送记录.csv")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(log.readAll());
        QCOMPARE(content.count(QStringLiteral(",已送达,")), 4);
        QCOMPARE(content.count(QStringLiteral("未送达 (号码不存在或已停机, 状态 0x43)")), 1);
    }

    // Forty numbers with mixed outcomes, their reports in an order of their
    // own and most of them coming while Ostrel is closed: after the next
    // start and connect the send log has exactly one right report line per
    // number.
    void reportsOfARunAcrossARestart()
    {
        const QStringList numbers = mobiles("137", 1, 40);
        ModemSimulator modem({QStringLiteral("--report-order"), QStringLiteral("random"), QStringLiteral("--report-batch"),
                              QStringLiteral("8"), QStringLiteral("--report-delay"), QStringLiteral("1"),
                              QStringLiteral("--report-status"), numbers.at(4) + QStringLiteral(":0x43"),
                              QStringLiteral("--report-status"), numbers.at(11) + QStringLiteral(":0x62"),
                              QStringLiteral("--report-status"), numbers.at(20) + QStringLiteral(":0x22")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 2, 3, 10);
        makeWindow(windowLibrary(library));
        connectModem("1");
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("会员日"));
        control<QLineEdit>("Edit3")->setText(numbers.join(QLatin1Char(',')));
        click("Button3");
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:40个;发送失败:0个")});
        // Closed before the last batches' reports: they wait in the modem.
        m_window.reset();
        QTest::qWait(2500);
        m_dialogs = std::make_unique<RecordingDialogs>();
        m_window = std::make_unique<Tsmsdp>(m_store, windowLibrary(library));
        QVERIFY(showAndWait(*m_window));
        connectModem("1");
        const QString logPath = m_folder.filePath(QStringLiteral("发送记录.csv"));
        const auto reportLines = [&] {
            QStringList lines;
            for (const QStringList &fields : SendLog::fieldsOf(readAll(logPath))) {
                if (DeliveryStatus::isReportWords(fields.value(3)))
                    lines << fields.value(2) + QLatin1Char(':') + fields.value(3);
            }
            lines.sort();
            return lines;
        };
        QTRY_VERIFY_WITH_TIMEOUT(reportLines().size() >= 40, 20000);
        QTest::qWait(1000);
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            QString words = QStringLiteral("已送达");
            if (i == 4)
                words = QStringLiteral("未送达 (号码不存在或已停机, 状态 0x43)");
            else if (i == 11)
                words = QStringLiteral("未送达 (对方长时间关机或不在服务区, 状态 0x62)");
            else if (i == 20)
                words = QStringLiteral("暂未送达 (对方长时间关机或不在服务区)");
            expected << numbers.at(i) + QLatin1Char(':') + words;
        }
        expected.sort();
        QCOMPARE(reportLines(), expected);
        // The delivery line of the last run, after the start too.
        QTRY_COMPARE(control<QLabel>("deliveryLabel")->text(), QStringLiteral("送达: 已送达 37 个, 未送达 2 个, 等待报告 1 个"));
    }

    // A modem that does not come back costs one wait: the rest of the run
    // fails at once, and the status says to reconnect.
    void modemGoneForGoodDuringARun()
    {
        ModemSimulator modem({QStringLiteral("--unplug-after"), QStringLiteral("2")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 1, 2, 1);
        makeWindow(windowLibrary(library));
        connectModem("1");
        QStringList numbers;
        for (int i = 1; i <= 32; ++i)
            numbers << QString::number(i);
        control<QLineEdit>("Edit3")->setText(numbers.join(QLatin1Char(',')));
        QElapsedTimer timer;
        timer.start();
        click("Button3");
        // One wait of 1 s, then the rest at once: a wait for each would
        // take 30 s.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:2个;发送失败:30个")});
        QCOMPARE(label("Label3"), QStringLiteral("短信猫没有响应,请检查后重新连接"));
        // The library gave up on it: not connected until it is back.
        QVERIFY(!m_window->modemConnected());
        QVERIFY2(lastLogLine().contains(QStringLiteral(",\"短信猫没有响应,请检查后重新连接 (")), qPrintable(lastLogLine()));
        QCOMPARE(modem.numbers(), (QStringList{"1", "2"}));
    }

    // Once the library gave up on the modem, the numbers not tried yet end
    // together: each is counted and logged with the reason, and a shop's
    // list does not take many minutes to fail one by one.
    void theRestOfARunFailsTogetherOnceTheModemIsGone()
    {
        QFile::remove(m_folder.filePath(QStringLiteral("发送记录.csv")));
        ModemSimulator modem({QStringLiteral("--unplug-after"), QStringLiteral("2")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device(), 1, 2, 1);
        makeWindow(windowLibrary(library));
        connectModem("1");
        const QStringList numbers = mobiles("139", 1, 300);
        fillRun(QStringLiteral("会员日"), numbers);
        QElapsedTimer timer;
        timer.start();
        click("Button3");
        // One wait of 1 s, then the rest at once: a wait for each would take
        // five minutes.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:2个;发送失败:298个")});
        const QList<QStringList> lines = sendLines();
        QCOMPARE(lines.size(), 300);
        QSet<QString> logged;
        QSet<QString> restEnded; // when the numbers after the third ended
        for (const QStringList &fields : lines) {
            const QString number = fields.value(2);
            logged.insert(number);
            if (numbers.indexOf(number) >= 3)
                restEnded.insert(fields.value(0));
            const QString words = fields.value(3);
            if (number == numbers.at(0) || number == numbers.at(1))
                QCOMPARE(words, QStringLiteral("已发送"));
            else
                QVERIFY2(words.startsWith(QStringLiteral("短信猫没有响应,请检查后重新连接 (")), qPrintable(fields.join(',')));
        }
        QCOMPARE(logged, QSet<QString>(numbers.begin(), numbers.end()));
        // Together: one moment for all of them, not one after another.
        QCOMPARE(restEnded.size(), 1);
        QCOMPARE(modem.numbers(), numbers.mid(0, 2));
    }

    // What the modem tab says during a run fits its labels: nothing is cut
    // at their edges. (A shop's count does not fit beside the waiting text:
    // it goes into the caption and what a screen reader hears.)
    void statusTextsFitTheirLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("sending") << "Label17" << QStringLiteral("发送中,请不要重复点击");
        QTest::newRow("waiting") << "Label17" << QStringLiteral("等待短信猫恢复… 3/5");
        QTest::newRow("waiting, a shop's list") << "Label17" << QStringLiteral("等待短信猫恢复…");
        QTest::newRow("stopped") << "Label17" << QStringLiteral("发送已停止");
        QTest::newRow("the end, days on") << "Label17" << QStringLiteral("预计 周五 15:20 发完");
        QTest::newRow("a wait until tomorrow") << "Label17" << QStringLiteral("明天 08:00 继续发送");
        QTest::newRow("a wait for days") << "Label17" << QStringLiteral("周五 08:00 继续发送");
        QTest::newRow("a wait, a week and more") << "Label17" << QStringLiteral("等待发送中");
        QTest::newRow("gone") << "Label3" << QStringLiteral("短信猫没有响应,请检查后重新连接");
    }
    void statusTextsFitTheirLabels()
    {
        QFETCH(QString, label);
        QFETCH(QString, text);
        auto *shown = control<QLabel>(label.toLatin1().constData());
        const int needed = shown->fontMetrics().horizontalAdvance(text);
        QVERIFY(needed > 0);
        QVERIFY2(needed <= shown->width(), qPrintable(QStringLiteral("%1 px for %2 px").arg(needed).arg(shown->width())));
    }

    void throughTheModemLibraryAndSimulator()
    {
        ModemSimulator modem({QStringLiteral("--cms-error"), QStringLiteral("13800000002")});
        LoadedSmsLibrary library;
        library.mapPort1(modem.device());
        makeWindow(windowLibrary(library));
        connectModem("1");
        QCOMPARE(label("Label3"), QStringLiteral("连接成功,芯片为:Ostrel-Sim GSM-Modem-900 信号 4/5!"));
        control<QPlainTextEdit>("Memo1")->setPlainText(QStringLiteral("会员日：全场八折"));
        control<QLineEdit>("Edit3")->setText(QStringLiteral("13800000001,13800000002,+8613800000003"));
        click("Button3");
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("information:发送完成,成功发送号码:2个;发送失败:1个")});
        QCOMPARE(label("Label17"), QStringLiteral("发送完成"));
        QCOMPARE(modem.numbers(), (QStringList{"13800000001", "13800000002", "+8613800000003"}));
        for (const QJsonObject &m : modem.messages())
            QCOMPARE(m.value(QLatin1String("text")).toString(), QStringLiteral("会员日：全场八折"));
        click("Button2");
        QCOMPARE(label("Label3"), QStringLiteral("已断开!"));
    }
};

QTEST_MAIN(TestSmsdpModem)
#include "tst_smsdpmodem.moc"
