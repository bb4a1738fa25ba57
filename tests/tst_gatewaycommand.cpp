#include "platform/core/AnsiText.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Unprivileged.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// ostrel-gateway, the command that sets the gateway address as Ostrel
// writes its settings: the one key, every other byte of msm.ini as it was
// (code page 936, CR LF, a Chinese workbook path).
class TestGatewayCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_command;

    static QByteArray gbk(const QString &text) { return platform::ansi::fromUnicode(text); }

    CommandRun run(const QStringList &arguments) { return CommandRun::of(m_command, arguments); }
    QString ini() const { return m_folder.filePath(QStringLiteral("msm.ini")); }

private slots:
    void initTestCase()
    {
        // In a program folder of its own, which is then its data folder.
        m_command = m_folder.filePath(QStringLiteral("ostrel-gateway"));
        QVERIFY(QFile::copy(QStringLiteral(GATEWAY_COMMAND), m_command));
    }

    void setsTheOneKey_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("after"); // empty: as before
        const QByteArray path = gbk(QStringLiteral("xlsfilePath=/home/操作员/会员名单/二〇二六年会员.xls\r\n"));
        const QByteArray head = "[InitParams]\r\nMsmPor=1\r\naccount=shop1\r\npsw=\r\n";
        const QByteArray tail = gbk(QStringLiteral("; 店里的设置\r\n[Other]\r\nwsdl=keep\r\n"));
        const QString url = QStringLiteral("https://gw.example.cn/Service1.asmx");
        QTest::newRow("replaced") << head + "wsdl=http://old.example.cn/x\r\n" + path + tail << url << 0
                                  << head + "wsdl=" + url.toLatin1() + "\r\n" + path + tail;
        // At the section's end, after its last line, as the profile functions add it.
        const QByteArray comment = gbk(QStringLiteral("; 店里的设置\r\n"));
        const QByteArray other = "[Other]\r\nwsdl=keep\r\n";
        QTest::newRow("added to its section")
            << head + path + tail << url << 0 << head + path + comment + "wsdl=" + url.toLatin1() + "\r\n" + other;
        QTest::newRow("no file yet") << QByteArray() << url << 0 << QByteArray("[InitParams]\r\nwsdl=") + url.toLatin1() + "\r\n";
        QTest::newRow("not http") << head + path << QStringLiteral("ftp://gw.example.cn/x") << 2 << QByteArray();
        QTest::newRow("no address") << head + path << QStringLiteral("  ") << 2 << QByteArray();
        QTest::newRow("no host") << head + path << QStringLiteral("https://") << 2 << QByteArray();
    }
    void setsTheOneKey()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, argument);
        QFETCH(int, code);
        QFETCH(QByteArray, after);
        QFile::remove(ini());
        if (!before.isEmpty())
            writeAll(ini(), before);
        const CommandRun done = run({argument});
        QCOMPARE(done.code, code);
        if (after.isEmpty()) {
            QCOMPARE(readAll(ini()), before);
            QVERIFY2(done.err.startsWith(QStringLiteral("网关地址无效")), qPrintable(done.err));
            return;
        }
        QCOMPARE(readAll(ini()), after);
        QVERIFY2(done.out.startsWith(QStringLiteral("网关地址已设置为 ") + argument), qPrintable(done.out));
        // Asked, it says what is set now.
        QCOMPARE(run({}).out, argument);
    }

    // Installed, the program folder is root's: the address goes into the
    // operator's own data folder, where Ostrel reads it.
    void installedItWritesTheOperatorsDataFolder()
    {
        QTemporaryDir installed;
        QTemporaryDir home;
        const QString command = installed.filePath(QStringLiteral("ostrel-gateway"));
        QVERIFY(QFile::copy(QStringLiteral(GATEWAY_COMMAND), command));
        QFile::setPermissions(home.path(), QFile::Permissions(0x7777));
        makeReadOnlyFolder(installed.path());
        QProcess set;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
        set.setProcessEnvironment(env);
        // As an operator: root would write the folder all the same (a Qt
        // program refuses to run with only its effective user changed).
        const QString url = QStringLiteral("https://gw.example.cn/Service1.asmx");
        if (geteuid() == 0)
            set.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                       command, url});
        else
            set.start(command, {url});
        QVERIFY(set.waitForFinished(30000));
        QFile::setPermissions(installed.path(), QFile::Permissions(0x7700));
        QCOMPARE(set.exitCode(), 0);
        QCOMPARE(readAll(home.filePath(QStringLiteral("ostrel-suite/msm.ini"))),
                 QByteArray("[InitParams]\r\nwsdl=https://gw.example.cn/Service1.asmx\r\n"));
        QVERIFY(!QFile::exists(installed.filePath(QStringLiteral("msm.ini"))));
    }
};

QTEST_GUILESS_MAIN(TestGatewayCommand)
#include "tst_gatewaycommand.moc"
