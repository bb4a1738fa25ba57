#include "sender/record/SendLog.h"
#include "tests/support/TestFiles.h"
#include "tests/support/Unprivileged.h"

#include <QtTest>

#include <sys/stat.h>

class TestSendLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString file(const QString &name = SendLog::kFileName) const { return m_dir.filePath(name); }
    static QDateTime at(const char *text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate); }

private slots:
    void init()
    {
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(file(name));
    }

    void fields_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << "13800000001"
                               << "已发送" << QByteArray("2026-12-14 09:30:00,网站,13800000001,已发送,通知,,,");
        // A field with a comma, a quote or a line break goes in quotes, and quotes inside it are
        // doubled: a,"b" becomes a,""b"".
        QTest::newRow("comma and quote quoted")
            << "138"
            << "失败: a,\"b\"" << QByteArray("2026-12-14 09:30:00,网站,138,\"失败: a,\"\"b\"\"\",通知,,,");
        QTest::newRow("line break quoted") << "138"
                                           << "x\r\ny" << QByteArray("2026-12-14 09:30:00,网站,138,\"x\r\ny\",通知,,,");
        // A spreadsheet would calculate a field that begins with =, @, + or -, so an apostrophe
        // goes in front: =1+1 is written as '=1+1.
        QTest::newRow("formula kept as text") << "=1+1"
                                              << "@SUM(A1)" << QByteArray("2026-12-14 09:30:00,网站,'=1+1,'@SUM(A1),通知,,,");
        QTest::newRow("international number kept as text")
            << "+8613800000001"
            << "-1" << QByteArray("2026-12-14 09:30:00,网站,'+8613800000001,'-1,通知,,,");
    }
    void fields()
    {
        QFETCH(QString, number);
        QFETCH(QString, result);
        QFETCH(QByteArray, line);
        SendLog log(m_dir.path());
        QVERIFY(log.record(kWebChannel, number, result, QStringLiteral("通知"), at("2026-12-14T09:30:00")));
        // A new file begins with the UTF-8 byte order mark and the header. The three commas that
        // end each expected line belong to the empty device, run and place.
        QCOMPARE(readAll(file()), QByteArray("\xEF\xBB\xBF时间,通道,号码,结果,短信内容,设备,批次,序号\r\n") + line + "\r\n");
        // The same line gives the same bytes, and is there at the file's end.
        QCOMPARE(SendLog::lineOf({at("2026-12-14T09:30:00"), kWebChannel, number, result, QStringLiteral("通知")}), line);
        QVERIFY(log.tail(line.size() + 2).startsWith(line));
    }

    // A batch of lines goes in one write.
    void manyLinesInOneWrite()
    {
        QList<SendLogLine> lines;
        for (int i = 0; i < 21667; ++i)
            lines << SendLogLine{QDateTime::currentDateTime(),
                                 kWebChannel,
                                 QString::number(13800000000LL + i),
                                 QStringLiteral("已发送"),
                                 QStringLiteral("通知"),
                                 QStringLiteral("/dev/ttyUSB%1").arg(i % 4)};
        QVERIFY(SendLog(m_dir.path()).write(lines));
        // 21667 lines and the header make 21668 line breaks; no field here holds one of its own.
        QCOMPARE(readAll(file()).count("\r\n"), 21668);
        // The modem of each send, then the run and place of no run.
        QVERIFY(readAll(file()).endsWith(",13800021666,已发送,通知,/dev/ttyUSB2,,\r\n"));
    }

    // A line read back is the line written, whatever its fields hold; the
    // apostrophe that kept a formula as text is not part of the value.
    void linesReadBack_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("run");
        QTest::newRow("plain, of a run") << "13800000001"
                                         << "已发送" << QStringLiteral("通知") << qint64(12);
        QTest::newRow("commas, quotes and line breaks") << "138"
                                                        << "失败: a,\"b\"\r\n"
                                                        << QStringLiteral("一\r\n二,\"三\"") << qint64(3);
        QTest::newRow("formulas") << "+8613800000001"
                                  << "=1+1" << QStringLiteral("@SUM(A1)") << qint64(0);
    }
    void linesReadBack()
    {
        QFETCH(QString, number);
        QFETCH(QString, result);
        QFETCH(QString, text);
        QFETCH(qint64, run);
        const SendLogLine line{at("2026-12-14T09:30:00"), kModemChannel, number, result, text, QStringLiteral("COM3"), run, 4};
        SendLog log(m_dir.path());
        // Written twice, so that a line break inside a quoted field must not pass for the end of a
        // line: fieldsOf() has to find exactly two lines, with the header left out.
        QVERIFY(log.write({line, line}));
        const QList<QStringList> lines = SendLog::fieldsOf(readAll(file()));
        QCOMPARE(lines.size(), 2);
        const std::optional<SendLogLine> back = SendLog::parse(lines.first());
        QVERIFY(back);
        QCOMPARE(back->when, line.when);
        QCOMPARE(back->number, number);
        QCOMPARE(back->result, result);
        QCOMPARE(back->text, text);
        QCOMPARE(back->device, QStringLiteral("COM3"));
        QCOMPARE(back->run, run);
        // Without a run the place does not survive either and reads back as 0, although 4 was
        // given: the "formulas" row has run 0.
        QCOMPARE(back->position, run > 0 ? 4 : 0);
        // A line cut short by a crash is not a line.
        QCOMPARE(SendLog::fieldsOf(readAll(file()).chopped(3)).size(), 1);
    }

    // The files that may hold lines of a time or later: the kept ones of
    // that month and after, oldest first, then the current one.
    void filesSinceAMonth()
    {
        for (const char *name : {"发送记录-2026-10.csv", "发送记录-2026-11.csv", "发送记录-2026-11-2.csv", "发送记录-2026-12.csv",
                                 "发送记录.csv", "其他.csv"})
            writeAll(file(QString::fromUtf8(name)), "x");
        QStringList names;
        for (const QString &path : SendLog(m_dir.path()).filesSince(at("2026-11-20T00:00:00")))
            names << QFileInfo(path).fileName();
        // November 20 still selects all of November's files, as their names carry no day, and
        // 2026-11-2 counts as November too. Sorting the names as plain text would put
        // 2026-11-2.csv before 2026-11.csv, because '-' sorts before '.'; the expected order is
        // the reverse.
        QCOMPARE(names, (QStringList{"发送记录-2026-11.csv", "发送记录-2026-11-2.csv", "发送记录-2026-12.csv", "发送记录.csv"}));
    }

    void appendsToTheMonthsFile()
    {
        SendLog log(m_dir.path());
        log.record(kModemChannel, "1", "已发送", QString(), QDateTime::currentDateTime());
        log.record(kModemChannel, "2", "已发送", QString(), QDateTime::currentDateTime());
        QCOMPARE(readAll(file()).count("\r\n"), 3);
        QCOMPARE(readAll(file()).count("\xEF\xBB\xBF"), 1);
    }

    // A new month starts a new file; the old one keeps its month in its name.
    void newMonthStartsANewFile()
    {
        SendLog log(m_dir.path());
        log.record(kModemChannel, "1", "已发送", QString(), at("2026-11-30T23:59:00"));
        const QDateTime november = at("2026-11-30T23:59:00");
        QFile written(file());
        QVERIFY(written.open(QIODevice::ReadWrite));
        QVERIFY(written.setFileTime(november, QFileDevice::FileModificationTime));
        written.close();
        log.record(kModemChannel, "2", "已发送", QString(), at("2026-12-01T00:01:00"));
        QVERIFY(readAll(file(QStringLiteral("发送记录-2026-11.csv"))).contains(",1,"));
        QVERIFY(readAll(file()).contains(",2,"));
        QVERIFY(!readAll(file()).contains(",1,"));
    }

    void fullFileStartsANewOne()
    {
        writeAll(file(), QByteArray(SendLog::kMaxFileBytes, 'x'));
        SendLog(m_dir.path()).record(kModemChannel, "1", "已发送");
        const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
        // The full file takes the current month's name, and its unchanged size shows that the new
        // line did not go into it.
        QCOMPARE(QFileInfo(file(QStringLiteral("发送记录-%1.csv").arg(month))).size(), SendLog::kMaxFileBytes);
        // The header with its mark takes 66 bytes, so with one short line the new file stays well
        // below 200.
        QVERIFY(QFileInfo(file()).size() < 200);
    }

    // A log that cannot be written costs the record, never the send.
    void unwritableFolderIsNoFailure()
    {
#if defined(Q_OS_WIN)
        QSKIP("needs a second user (a Linux facility)");
#endif
        QTemporaryDir readOnly;
        makeReadOnlyFolder(readOnly.path());
        Unprivileged asOperator;
        QVERIFY(!SendLog(readOnly.path()).record(kModemChannel, "1", "已发送"));
        QVERIFY(!QFileInfo::exists(readOnly.filePath(SendLog::kFileName)));
    }
};

QTEST_GUILESS_MAIN(TestSendLog)
#include "tst_sendlog.moc"
