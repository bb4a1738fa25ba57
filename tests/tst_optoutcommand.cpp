#include "sender/OptOuts.h"
#include "sender/SendJournal.h"
#include "tests/support/CommandRun.h"

#include <QTemporaryDir>
#include <QtTest>

// ostrel-optout, the command that lists the members who asked to be left
// out and lifts a mistaken one, on the journal of the data folder.
class TestOptOutCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_command;

    CommandRun run(const QStringList &arguments) { return CommandRun::of(m_command, arguments); }
    QString journalPath() const { return m_folder.filePath(SendJournal::kFileName); }

private slots:
    void initTestCase()
    {
        // In a program folder of its own, which is then its data folder.
        m_command = m_folder.filePath(QStringLiteral("ostrel-optout"));
        QVERIFY(QFile::copy(QStringLiteral(OPTOUT_COMMAND), m_command));
    }

    void listAndRemove()
    {
        QCOMPARE(run({"list"}).out, QStringLiteral("没有退订的号码"));
        {
            SendJournal journal(journalPath());
            journal.addOptOut(QStringLiteral("13900000002"), QDateTime(QDate(2026, 12, 19), QTime(9, 30)).toMSecsSinceEpoch(),
                              QStringLiteral("退订"));
            journal.addOptOut(QStringLiteral("13900000005"), QDateTime(QDate(2026, 12, 19), QTime(10, 0)).toMSecsSinceEpoch(),
                              QStringLiteral("TD\n谢谢"));
        }
        const CommandRun listed = run({"list"});
        QCOMPARE(listed.code, 0);
        QCOMPARE(listed.out, QStringLiteral("13900000002\t2026-12-19 09:30\t退订\n13900000005\t2026-12-19 10:00\tTD 谢谢"));
        // Written as the operator has it: with the country code.
        const CommandRun removed = run({"remove", "+8613900000002"});
        QCOMPARE(removed.code, 0);
        QCOMPARE(removed.out, QStringLiteral("号码 13900000002 已取消退订, 以后照常发送"));
        QCOMPARE(SendJournal(journalPath()).optedOut(), QSet<QString>{QStringLiteral("13900000005")});
        const CommandRun again = run({"remove", "13900000002"});
        QCOMPARE(again.code, 1);
        QCOMPARE(again.err, QStringLiteral("号码 13900000002 没有退订"));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::newRow("none") << QStringList() << 2;
        QTest::newRow("unknown") << QStringList{"delete", "1"} << 2;
        QTest::newRow("remove without a number") << QStringList{"remove"} << 2;
        QTest::newRow("help") << QStringList{"--help"} << 0;
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        const CommandRun r = run(arguments);
        QCOMPARE(r.code, code);
        QVERIFY((r.out + r.err).startsWith(QStringLiteral("用法: ostrel-optout")));
    }
};

QTEST_GUILESS_MAIN(TestOptOutCommand)
#include "tst_optoutcommand.moc"
