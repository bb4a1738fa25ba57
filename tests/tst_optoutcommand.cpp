#include "platform/sqlite/Database.h"
#include "sender/record/OptOuts.h"
#include "sender/record/SendJournal.h"
#include "sender/record/SendJournalLock.h"
#include "sender/record/SendRecord.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestFiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

// This test's program, started again as a second process that holds the
// journal of a folder as a running Ostrel does ("record": its send record
// open) or as one whose start is under way ("lock": the lock taken, the
// journal not yet opened), until its standard input closes.
const char *const kHoldVariable = "OPTOUT_TEST_HOLDS";

int holdJournal(const QByteArray &how, const QString &folder)
{
    std::unique_ptr<SendRecord> record;
    std::unique_ptr<SendJournalLock> lock;
    if (how == "record") {
        record = std::make_unique<SendRecord>(folder);
        record->open();
    } else {
        lock = std::make_unique<SendJournalLock>(QDir(folder).filePath(SendJournal::kFileName));
        if (lock->take() != SendJournalLock::Taken::Yes)
            return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {}
    return 0;
}

} // namespace

// ostrel-optout, the command that lists the members who asked to be left
// out and lifts a mistaken one, on the journal of the data folder.
class TestOptOutCommand : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_command;

    CommandRun run(const QStringList &arguments) { return CommandRun::of(m_command, arguments); }
    QString journalPath() const { return m_folder.filePath(SendJournal::kFileName); }

    void addOptOuts()
    {
        SendJournal journal(journalPath());
        journal.addOptOut(QStringLiteral("13900000002"), QDateTime(QDate(2026, 12, 19), QTime(9, 30)).toMSecsSinceEpoch(),
                          QStringLiteral("退订"));
        journal.addOptOut(QStringLiteral("13900000005"), QDateTime(QDate(2026, 12, 19), QTime(10, 0)).toMSecsSinceEpoch(),
                          QStringLiteral("TD\n谢谢"));
    }
    int layout() const
    {
        platform::sqlite::Database db(journalPath(), platform::sqlite::Database::Access::ReadOnly);
        return db.userVersion();
    }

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
        addOptOuts();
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
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(journalPath() + QLatin1String(suffix));
    }

    // The journal has one writer at a time. While another process holds it
    // (a running Ostrel, or one whose start is under way and may bring the
    // journal up or set it aside any moment), the command changes nothing:
    // a removal is refused in words, and so is everything on a journal of an
    // earlier layout; a journal of this layout is listed beside its writer.
    // Once the holder is gone, ended or killed, the command works again.
    void theJournalOfARunningOstrelIsNotWritten_data()
    {
        QTest::addColumn<QByteArray>("holder");
        QTest::addColumn<bool>("earlierLayout");
        QTest::addColumn<bool>("killed");
        QTest::newRow("Ostrel runs, then ends") << QByteArray("record") << false << false;
        QTest::newRow("Ostrel runs, then is killed") << QByteArray("record") << false << true;
        QTest::newRow("a start under way, a journal of an earlier layout") << QByteArray("lock") << true << false;
    }
    void theJournalOfARunningOstrelIsNotWritten()
    {
        QFETCH(QByteArray, holder);
        QFETCH(bool, earlierLayout);
        QFETCH(bool, killed);
        addOptOuts();
        if (earlierLayout) {
            // Layout 5, as the version before this one left it.
            platform::sqlite::Database db(journalPath());
            db.exec("DROP TABLE handed; ALTER TABLE numbers DROP COLUMN sim; ALTER TABLE runs DROP COLUMN waiting;");
            db.setUserVersion(5);
        }
        QProcess holding;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldVariable), QString::fromLatin1(holder));
        holding.setProcessEnvironment(env);
        holding.start(QCoreApplication::applicationFilePath(), {m_folder.path()});
        QVERIFY(holding.waitForReadyRead(10000));
        QCOMPARE(holding.readAll(), QByteArray("held\n"));
        const int layoutBefore = layout();
        const QByteArray fileBefore = readAll(journalPath());
        const QByteArray logBefore = readAll(journalPath() + QStringLiteral("-wal"));

        const QString refusal = QStringLiteral("短信群发器正在使用发送记录 (%1), 请先关闭短信群发器再试").arg(journalPath());
        const CommandRun removal = run({"remove", "13900000002"});
        QCOMPARE(removal.code, 3);
        QCOMPARE(removal.err, refusal);
        QCOMPARE(removal.out, QString());
        const CommandRun listed = run({"list"});
        if (earlierLayout) {
            QCOMPARE(listed.code, 3);
            QCOMPARE(listed.err, refusal);
        } else {
            QCOMPARE(listed.code, 0);
            QCOMPARE(listed.out, QStringLiteral("13900000002\t2026-12-19 09:30\t退订\n13900000005\t2026-12-19 10:00\tTD 谢谢"));
        }
        QCOMPARE(layout(), layoutBefore);
        QVERIFY(readAll(journalPath()) == fileBefore);
        QVERIFY(readAll(journalPath() + QStringLiteral("-wal")) == logBefore);

        if (killed) {
            holding.kill();
        } else {
            holding.closeWriteChannel();
        }
        QVERIFY(holding.waitForFinished(10000));
        if (!killed)
            QCOMPARE(holding.exitCode(), 0);
        const CommandRun removed = run({"remove", "13900000002"});
        QCOMPARE(removed.code, 0);
        QCOMPARE(removed.out, QStringLiteral("号码 13900000002 已取消退订, 以后照常发送"));
        QCOMPARE(run({"list"}).out, QStringLiteral("13900000005\t2026-12-19 10:00\tTD 谢谢"));
        QCOMPARE(layout(), SendJournal::kLayout);
        QVERIFY(!QFileInfo::exists(journalPath() + QStringLiteral(".lock")));
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(journalPath() + QLatin1String(suffix));
    }

    // SQLite is loaded when the journal is opened: one that cannot be loaded
    // is the command's failure, with the loader's reason, and the journal
    // is left as it was.
    void databaseLibraryNotLoadable()
    {
        SendJournal(journalPath()).addOptOut(QStringLiteral("13900000009"), 0, QStringLiteral("退订"));
        QTemporaryDir broken;
        QFile fake(broken.filePath(QStringLiteral("libsqlite3.so.0")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a library\n");
        fake.close();
        QProcess command;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), broken.path());
        command.setProcessEnvironment(environment);
        command.start(m_command, {QStringLiteral("list")});
        QVERIFY(command.waitForFinished(30000));
        const QString err = QString::fromUtf8(command.readAllStandardError()).trimmed();
        QCOMPARE(command.exitCode(), 1);
        QVERIFY2(err.startsWith(QStringLiteral("无法加载数据库库 libsqlite3.so.0: "))
                     && err.contains(QLatin1String("libsqlite3.so.0:")),
                 qPrintable(err));
        QVERIFY(run({"list"}).out.contains(QLatin1String("13900000009")));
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

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kHoldVariable)) {
        QCoreApplication app(argc, argv);
        return holdJournal(qgetenv(kHoldVariable), QString::fromLocal8Bit(argv[1]));
    }
    QCoreApplication app(argc, argv);
    TestOptOutCommand test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_optoutcommand.moc"
