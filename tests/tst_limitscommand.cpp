#include "platform/core/AnsiText.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

// ostrel-limits, the command that shows and sets what a SIM may send and
// when, as Ostrel writes its settings: only the keys named, every other
// byte of msm.ini as it was (code page 936, CR LF, a Chinese workbook
// path), and a refused value refused in words with nothing written.
class TestLimitsCommand : public QObject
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
        m_command = m_folder.filePath(QStringLiteral("ostrel-limits"));
        QVERIFY(QFile::copy(QStringLiteral(LIMITS_COMMAND), m_command));
    }
    void init() { QFile::remove(ini()); }

    // Shown: the four values, and which are defaults (a value msm.ini holds
    // that is refused is named).
    void showsTheFourValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no file") << QByteArray()
                                 << QStringList{QStringLiteral("PerSimHour=180 (默认)"), QStringLiteral("PerSimDay=900 (默认)"),
                                                QStringLiteral("Hours=08:00-21:00 (默认)"),
                                                QStringLiteral("PauseSeconds=0 (默认)")};
        QTest::newRow("some set, one refused")
            << QByteArray("[InitParams]\r\nMsmPor=1\r\n[Limits]\r\nperSimHour=100\r\nHours=8:00-22:00\r\nPauseSeconds=abc\r\n")
            << QStringList{QStringLiteral("PerSimHour=100"), QStringLiteral("PerSimDay=900 (默认)"),
                           QStringLiteral("Hours=08:00-22:00"), QStringLiteral("PauseSeconds=0 (默认; msm.ini 中的 abc 无效)")};
    }
    void showsTheFourValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, lines);
        if (!file.isEmpty())
            writeAll(ini(), file);
        const CommandRun shown = run({});
        QCOMPARE(shown.code, 0);
        QCOMPARE(shown.out.split(QLatin1Char('\n')), lines);
        // Read only: no file is made either.
        QCOMPARE(QFile::exists(ini()), !file.isEmpty());
        if (!file.isEmpty())
            QCOMPARE(readAll(ini()), file);
    }

    // Set: the keys named, in [Limits], each written in its own spelling and
    // form; every other byte as it was.
    void setsOnlyItsKeys_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("after");
        const QByteArray head =
            gbk(QStringLiteral("[InitParams]\r\nMsmPor=1\r\nxlsfilePath=/home/操作员/会员名单/二〇二六年会员.xls\r\n"));
        const QByteArray tail = gbk(QStringLiteral("; 店里的设置\r\n[Other]\r\nHours=keep\r\n"));
        QTest::newRow("a new section") << head << QStringList{"PerSimHour=100", "hours=8:00 - 22:00"}
                                       << head + "[Limits]\r\nPerSimHour=100\r\nHours=08:00-22:00\r\n";
        QTest::newRow("replaced in its section")
            << head + "[Limits]\r\nPerSimHour=50\r\nPauseSeconds=5\r\n" + tail << QStringList{"PauseSeconds=3-8"}
            << head + "[Limits]\r\nPerSimHour=50\r\nPauseSeconds=3-8\r\n" + tail;
        QTest::newRow("back to the default") << head + "[Limits]\r\nPerSimHour=50\r\n"
                                             << QStringList{"PerSimHour="} << head + "[Limits]\r\nPerSimHour=\r\n";
        QTest::newRow("no file yet") << QByteArray() << QStringList{"Hours=00:00-24:00", "PerSimDay=100000"}
                                     << QByteArray("[Limits]\r\nHours=00:00-24:00\r\nPerSimDay=100000\r\n");
    }
    void setsOnlyItsKeys()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            writeAll(ini(), before);
        const CommandRun set = run(arguments);
        QCOMPARE(set.code, 0);
        QVERIFY2(set.out.startsWith(QStringLiteral("已设置 ")) && set.out.contains(QStringLiteral("下次启动短信群发器时生效")),
                 qPrintable(set.out));
        QCOMPARE(readAll(ini()), after);
    }

    // A value or key that is refused: in words, exit code 2, and nothing
    // written, also of the good values beside it.
    void refusesInWords_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named"); // in the message
        QTest::newRow("a budget of zero") << QStringList{"PerSimHour=0"}
                                          << QStringLiteral("PerSimHour=0: 应为 1 到 100000 之间的整数");
        QTest::newRow("hours the wrong way round") << QStringList{"PerSimHour=100", "Hours=21:00-08:00"}
                                                   << QStringLiteral("Hours=21:00-08:00: 应为 08:00-21:00 这样的时段");
        QTest::newRow("a pause too long") << QStringList{"PauseSeconds=5-4000"}
                                          << QStringLiteral("PauseSeconds=5-4000: 应为 0 到 3600 之间的秒数");
        QTest::newRow("an unknown key") << QStringList{"PerSimWeek=5"} << QStringLiteral("PerSimWeek: 没有这个设置");
        QTest::newRow("no value given") << QStringList{"PerSimHour"} << QStringLiteral("PerSimHour: 应为 设置=值");
    }
    void refusesInWords()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        const QByteArray before = "[InitParams]\r\nMsmPor=1\r\n[Limits]\r\nPerSimHour=50\r\n";
        writeAll(ini(), before);
        const CommandRun set = run(arguments);
        QCOMPARE(set.code, 2);
        QVERIFY2(set.err.startsWith(QStringLiteral("设置无效, 没有修改")) && set.err.contains(named), qPrintable(set.err));
        QCOMPARE(readAll(ini()), before);
    }

    // What it sets, Ostrel's own reading takes, and the command shows.
    void setThenShown()
    {
        QCOMPARE(run({"PerSimHour=120", "PerSimDay=600", "Hours=07:30-20:00", "PauseSeconds=2"}).code, 0);
        QCOMPARE(run({}).out.split(QLatin1Char('\n')),
                 (QStringList{"PerSimHour=120", "PerSimDay=600", "Hours=07:30-20:00", "PauseSeconds=2"}));
        QCOMPARE(run({"--help"}).code, 0);
    }
};

QTEST_GUILESS_MAIN(TestLimitsCommand)
#include "tst_limitscommand.moc"
