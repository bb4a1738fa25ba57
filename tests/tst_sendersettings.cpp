#include "platform/core/AnsiText.h"
#include "platform/core/IniFile.h"
#include "platform/core/ProgramFolder.h"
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
        ApplyWorkbookFallback();
        const QString expected = replaced ? platform::programFile(QStringLiteral("Xls/会员记录.xls")) : path;
        QCOMPARE(SenderSettings.xlsfilePath, expected);
        QCOMPARE(QFile::exists(iniPath()), replaced);
        if (replaced)
            QVERIFY(readAll(iniPath()).contains(gbk("xlsfilePath=") + platform::ansi::fromUnicode(expected)));
    }

    void readsTheFiveKeys()
    {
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
        QTest::newRow("empty entry wins") << QString() << QString() << QString() << QString();
        QTest::newRow("no entry") << QStringLiteral("<none>") << QString() << QStringLiteral("plain") << QString();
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
        std::optional<QString> told;
        store.readLater(kPasswordEntry, &context,
                        [&told](const platform::SecretLookup &lookup) { told = UseStoredPassword(lookup); });
        QVERIFY(!told); // posted: the caller goes on first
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
