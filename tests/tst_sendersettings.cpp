#include "platform/core/AnsiText.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"
#include "sender/settings/SendLimits.h"
#include "sender/settings/UntSmsControl.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/TestFiles.h"

#include <QtTest>

#include <memory>
#include <optional>

class TestSenderSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString iniPath() const { return m_dir.filePath(QStringLiteral("msm.ini")); }

private slots:
    // Runs before every data row too, so a file written back by one row cannot satisfy the next
    // row's check for msm.ini.
    void init()
    {
        QFile::remove(iniPath());
        platform::setProgramFolderForTesting(m_dir.path());
        SenderSettings = {};
    }
    void cleanup() { platform::setProgramFolderForTesting(QString()); }

    void withoutFileAllFiveAreEmpty()
    {
        SenderSettings = {"1", "2", "3", "4", "5"};
        ReadSenderSettings(iniPath(), 1);
        QCOMPARE(SenderSettings.MsmPor, QString());
        QCOMPARE(SenderSettings.account, QString());
        QCOMPARE(SenderSettings.psw, QString());
        QCOMPARE(SenderSettings.wsdl, QString());
        QCOMPARE(SenderSettings.xlsfilePath, QString());
        QVERIFY(!QFile::exists(iniPath()));
    }

    // The show's workbook fallback: a path naming no file becomes the
    // default workbook beside the program, written back to msm.ini.
    void workbookFallback_data()
    {
        QTest::addColumn<QString>("path"); // "<existing>": a file that exists
        QTest::addColumn<bool>("replaced");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/会员.xls") << true;
        // "/" exists, so a test for existence alone would not be enough: the path has to name a
        // file.
        QTest::newRow("a folder") << QStringLiteral("/") << true;
        QTest::newRow("existing file") << QStringLiteral("<existing>") << false;
    }
    void workbookFallback()
    {
        QFETCH(QString, path);
        QFETCH(bool, replaced);
        if (path == QLatin1String("<existing>")) {
            path = m_dir.filePath(QStringLiteral("members.xls"));
            writeAll(path, "x");
        }
        SenderSettings.xlsfilePath = path;
        // Takes no path: it finds msm.ini through the program folder, which init() points at
        // m_dir.
        ApplyWorkbookFallback();
        const QString expected = replaced ? platform::programFile(QStringLiteral("Xls/会员记录.xls")) : path;
        QCOMPARE(SenderSettings.xlsfilePath, expected);
        // init() removed msm.ini, so it exists here only if the fallback wrote it; a path that is
        // kept causes no write.
        QCOMPARE(QFile::exists(iniPath()), replaced);
        if (replaced)
            QVERIFY(readAll(iniPath()).contains(gbk("xlsfilePath=") + platform::ansi::fromUnicode(expected)));
    }

    void readsTheFiveKeys()
    {
        // Section and ACCOUNT differ in case from the [InitParams] and account used elsewhere,
        // "demo" has blanks around it and the path is in quotes: case is ignored, and the blanks
        // and quotes are dropped.
        writeAll(iniPath(),
                 gbk("[initparams]\r\nMsmPort=3\r\nACCOUNT= demo \r\npsw=plain\r\nwsdl=http://127.0.0.1:8080/sms\r\n"
                     "xlsfilePath=\"/data/会员记录.xls\"\r\n"));
        ReadSenderSettings(iniPath(), 1);
        QCOMPARE(SenderSettings.MsmPor, QString()); // MsmPort is not the port key
        QCOMPARE(SenderSettings.account, QStringLiteral("demo"));
        QCOMPARE(SenderSettings.psw, QStringLiteral("plain"));
        QCOMPARE(SenderSettings.wsdl, QStringLiteral("http://127.0.0.1:8080/sms"));
        QCOMPARE(SenderSettings.xlsfilePath, QStringLiteral("/data/会员记录.xls"));
    }

    // [Limits]: each value good, or refused in words and taken as its
    // default; an absent key is its default, and nothing is written.
    void limitsAreReadAndChecked_data()
    {
        QTest::addColumn<QByteArray>("section"); // lines of [Limits]
        QTest::addColumn<QString>("values");     // PerSimHour PerSimDay Hours PauseSeconds, as read
        QTest::addColumn<QStringList>("defaulted");
        QTest::addColumn<QStringList>("problems"); // the keys named in words
        const QStringList all = LimitsKey::all;
        QTest::newRow("absent: the defaults") << QByteArray() << "180 900 08:00-21:00 0" << all << QStringList();
        QTest::newRow("all set") << QByteArray("PerSimHour=100\r\nPerSimDay=400\r\nHours=08:00-22:00\r\nPauseSeconds=3-8\r\n")
                                 << "100 400 08:00-22:00 3-8" << QStringList() << QStringList();
        QTest::newRow("names in any case, blanks around")
            << QByteArray("perSIMhour= 50 \r\nhours=8:30 - 17:45\r\npauseseconds=5\r\n") << "50 900 08:30-17:45 5"
            << QStringList{"PerSimDay"} << QStringList();
        QTest::newRow("always") << QByteArray("Hours=00:00-24:00\r\n") << "180 900 00:00-24:00 0"
                                << QStringList{"PerSimHour", "PerSimDay", "PauseSeconds"} << QStringList();
        QTest::newRow("the largest budgets and pause")
            << QByteArray("PerSimHour=100000\r\nPerSimDay=100000\r\nPauseSeconds=3600\r\n") << "100000 100000 08:00-21:00 3600"
            << QStringList{"Hours"} << QStringList();
        QTest::newRow("zero, negative, too large")
            << QByteArray("PerSimHour=0\r\nPerSimDay=-5\r\nPauseSeconds=3601\r\n") << "180 900 08:00-21:00 0" << all
            << QStringList{"PerSimHour", "PerSimDay", "PauseSeconds"};
        QTest::newRow("not numbers") << QByteArray("PerSimHour=abc\r\nPerSimDay=9e2\r\nPauseSeconds=0x5\r\n")
                                     << "180 900 08:00-21:00 0" << all << QStringList{"PerSimHour", "PerSimDay", "PauseSeconds"};
        QTest::newRow("a pause range upside down or open")
            << QByteArray("PauseSeconds=8-3\r\n") << "180 900 08:00-21:00 0" << all << QStringList{"PauseSeconds"};
        QTest::newRow("a pause range with one end")
            << QByteArray("PauseSeconds=3-\r\n") << "180 900 08:00-21:00 0" << all << QStringList{"PauseSeconds"};
        QTest::newRow("hours ending before they start")
            << QByteArray("Hours=21:00-08:00\r\n") << "180 900 08:00-21:00 0" << all << QStringList{"Hours"};
        QTest::newRow("hours of no length") << QByteArray("Hours=08:00-08:00\r\n") << "180 900 08:00-21:00 0" << all
                                            << QStringList{"Hours"};
        QTest::newRow("hours past the day, or malformed")
            << QByteArray("Hours=08:00-24:30\r\n") << "180 900 08:00-21:00 0" << all << QStringList{"Hours"};
        QTest::newRow("hours in words") << QByteArray("Hours=早上8点到晚上9点\r\n") << "180 900 08:00-21:00 0" << all
                                        << QStringList{"Hours"};
        QTest::newRow("minutes past 59") << QByteArray("Hours=08:60-21:00\r\n") << "180 900 08:00-21:00 0" << all
                                         << QStringList{"Hours"};
    }
    void limitsAreReadAndChecked()
    {
        QFETCH(QByteArray, section);
        QFETCH(QString, values);
        QFETCH(QStringList, defaulted);
        QFETCH(QStringList, problems);
        const QByteArray before = "[InitParams]\r\nMsmPor=1\r\n[Limits]\r\n" + gbk(section.constData());
        writeAll(iniPath(), before);
        ReadSenderSettings(iniPath(), 1);
        const SendLimits &limits = SenderSettings.limits;
        QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                     .arg(limits.perSimHour)
                     .arg(limits.perSimDay)
                     .arg(limits.hoursText(), limits.pauseText()),
                 values);
        const ReadLimits read = readLimits(platform::IniFile(iniPath()));
        QCOMPARE(read.defaulted, defaulted);
        QStringList named;
        for (const QString &problem : SenderSettings.limitProblems)
            named << problem.section(QLatin1Char('='), 0, 0);
        QCOMPARE(named, problems);
        // Each in words: what it should be, and the default it takes.
        for (const QString &problem : SenderSettings.limitProblems) {
            QVERIFY2(problem.contains(QStringLiteral("应为")) && problem.contains(QStringLiteral("已改用默认值")),
                     qPrintable(problem));
        }
        QCOMPARE(limitProblemsText(SenderSettings.limitProblems).isEmpty(), problems.isEmpty());
        QCOMPARE(readAll(iniPath()), before);
    }

    // The sending hours by the local clock: open from their start until
    // just before their end; when they open next, and when they close.
    void sendingHours_data()
    {
        QTest::addColumn<QString>("hours");
        QTest::addColumn<QString>("at"); // yyyy-MM-dd HH:mm:ss, local
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("opening"); // the next opening
        QTest::addColumn<QString>("closing"); // empty: closed now
        const auto row = [](const char *name, const char *hours, const char *at, bool open, const char *opening,
                            const char *closing) {
            QTest::newRow(name) << QString::fromLatin1(hours) << QString::fromLatin1(at) << open << QString::fromLatin1(opening)
                                << QString::fromLatin1(closing);
        };
        row("before the start", "08:00-21:00", "2027-01-04 07:30:00", false, "2027-01-04 08:00:00", "");
        row("at the start", "08:00-21:00", "2027-01-04 08:00:00", true, "2027-01-04 08:00:00", "2027-01-04 21:00:00");
        row("a second before the end", "08:00-21:00", "2027-01-04 20:59:59", true, "2027-01-04 20:59:59", "2027-01-04 21:00:00");
        row("at the end", "08:00-21:00", "2027-01-04 21:00:00", false, "2027-01-05 08:00:00", "");
        row("at midnight", "08:00-21:00", "2027-01-04 00:00:00", false, "2027-01-04 08:00:00", "");
        row("the year's turn", "08:00-21:00", "2026-12-31 23:10:00", false, "2027-01-01 08:00:00", "");
        row("until midnight", "09:30-24:00", "2027-01-04 23:59:59", true, "2027-01-04 23:59:59", "2027-01-05 00:00:00");
        row("always", "00:00-24:00", "2027-01-04 03:00:00", true, "2027-01-04 03:00:00", "2027-01-05 00:00:00");
    }
    void sendingHours()
    {
        QFETCH(QString, hours);
        QFETCH(QString, at);
        QFETCH(bool, open);
        QFETCH(QString, opening);
        QFETCH(QString, closing);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        SendLimits limits;
        QCOMPARE(setLimit(limits, LimitsKey::Hours, hours), QString());
        const QDateTime when = QDateTime::fromString(at, format);
        QCOMPARE(limits.hoursOpenAt(when), open);
        QCOMPARE(limits.nextOpening(when).toString(format), opening);
        QCOMPARE(limits.closing(when).toString(format), closing);
    }

    void otherModesReadNothing()
    {
        writeAll(iniPath(), "[InitParams]\r\nMsmPor=3\r\n");
        SenderSettings.MsmPor = QStringLiteral("keep");
        ReadSenderSettings(iniPath(), 0);
        QCOMPARE(SenderSettings.MsmPor, QStringLiteral("keep"));
    }

    // The store's answer, as a lookup gives it: its entry wins; with none,
    // or when the store could not be asked, the file's plain value stays,
    // and the store's reason is told.
    void storedPasswordOrPlainOne_data()
    {
        QTest::addColumn<QString>("entry"); // "<none>": no entry
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");
        QTest::newRow("entry wins") << QStringLiteral("secret") << QString() << QStringLiteral("secret") << QString();
        // An empty entry is still an entry: it replaces "plain" with an empty password, unlike the
        // next row, where the store holds none.
        QTest::newRow("empty entry wins") << QString() << QString() << QString() << QString();
        QTest::newRow("no entry") << QStringLiteral("<none>") << QString() << QStringLiteral("plain") << QString();
        // The entry is there as well, so this row shows that a failure outranks it.
        QTest::newRow("store locked") << QStringLiteral("secret") << QStringLiteral("无法读取密码存储: locked")
                                      << QStringLiteral("plain") << QStringLiteral("无法读取密码存储: locked");
    }
    void storedPasswordOrPlainOne()
    {
        QFETCH(QString, entry);
        QFETCH(QString, failure);
        QFETCH(QString, password);
        QFETCH(QString, problem);
        writeAll(iniPath(), "[InitParams]\r\npsw=plain\r\n");
        ReadSenderSettings(iniPath(), 1);
        FakeSecretStore store;
        if (entry != QLatin1String("<none>"))
            store.entries[kPasswordEntry] = entry;
        store.readFailure = failure;
        QObject context;
        // Optional, to tell "not called yet" from a call that returned an empty problem.
        std::optional<QString> told;
        store.readLater(kPasswordEntry, &context,
                        [&told](const platform::SecretLookup &lookup) { told = UseStoredPassword(lookup); });
        QVERIFY(!told); // posted: the caller goes on first
        // Runs the event loop until the posted answer arrives; on a timeout the test ends here,
        // before told is dereferenced.
        QTRY_VERIFY(told.has_value());
        QCOMPARE(SenderSettings.psw, password);
        QCOMPARE(*told, problem);
    }

    void savePasswordStoresAndEmptiesPlainValue()
    {
        writeAll(iniPath(), "[InitParams]\r\naccount=a\r\npsw=plain\r\n");
        FakeSecretStore store;
        SavePassword(store, QStringLiteral("new"));
        QCOMPARE(store.entries.value(kPasswordEntry), QStringLiteral("new"));
        QCOMPARE(readAll(iniPath()), QByteArray("[InitParams]\r\naccount=a\r\npsw=\r\n"));
    }

    void failedStoreWriteLeavesPlainValue()
    {
        writeAll(iniPath(), "[InitParams]\r\npsw=plain\r\n");
        FakeSecretStore store;
        store.writeFailure = QStringLiteral("无法保存密码到密码存储: denied");
        // The store has to accept the password before the file is touched; the other way round, a
        // refusal would lose it from both places.
        QVERIFY_THROWS_EXCEPTION(platform::Failure, SavePassword(store, QStringLiteral("new")));
        QCOMPARE(readAll(iniPath()), QByteArray("[InitParams]\r\npsw=plain\r\n"));
    }

    // Saved without waiting for the store: msm.ini stays as it was until
    // the store has answered; "psw" is written empty only once the store
    // holds the password, and `done` gets the message otherwise.
    void savePasswordLater_data()
    {
        QTest::addColumn<QString>("storeFailure");
        QTest::addColumn<bool>("unwritableFile");
        QTest::addColumn<bool>("callerGoes");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QString>("problem"); // "%1": the file's path
        QTest::newRow("stored") << QString() << false << false << true << true << QString();
        QTest::newRow("store refuses") << QStringLiteral("无法保存密码到密码存储: denied") << false << false << false << false
                                       << QStringLiteral("无法保存密码到密码存储: denied");
        QTest::newRow("msm.ini refuses the write")
            << QString() << true << false << true << false << QStringLiteral("Unable to write to %1");
        QTest::newRow("caller gone before the answer") << QString() << false << true << true << false << QString();
    }
    void savePasswordLater()
    {
        QFETCH(QString, storeFailure);
        QFETCH(bool, unwritableFile);
        QFETCH(bool, callerGoes);
        QFETCH(bool, stored);
        QFETCH(bool, emptied);
        QFETCH(QString, problem);
        // Larger than an INI file may be: read, and never rewritten.
        const QByteArray before = "[InitParams]\r\naccount=a\r\npsw=plain\r\n"
            + (unwritableFile ? QByteArray(int(platform::IniFile::kMaxFileBytes) + 1, ';') : QByteArray());
        writeAll(iniPath(), before);
        LateSecretStore store;
        store.writeFailure = storeFailure;
        auto context = std::make_unique<QObject>();
        std::optional<QString> told;
        SavePasswordLater(store, QStringLiteral("new"), context.get(), [&told](const QString &answer) { told = answer; });
        QCOMPARE(store.writesWaiting(), std::size_t(1));
        QCOMPARE(readAll(iniPath()), before); // nothing written before the store answers
        if (callerGoes)
            context.reset();
        store.answerWrites();
        if (callerGoes) {
            QTest::qWait(20);
            QVERIFY(!told);
        } else {
            QVERIFY(!told); // posted: the caller goes on first
            QTRY_VERIFY(told.has_value());
            QCOMPARE(*told, QString(problem).replace(QLatin1String("%1"), QDir::toNativeSeparators(iniPath())));
        }
        QCOMPARE(store.entries.value(kPasswordEntry), stored ? QStringLiteral("new") : QString());
        QCOMPARE(readAll(iniPath()), emptied ? QByteArray("[InitParams]\r\naccount=a\r\npsw=\r\n") : before);
    }
};

QTEST_GUILESS_MAIN(TestSenderSettings)
#include "tst_sendersettings.moc"
