#include "platform/core/Failure.h"
#include "platform/secrets/SecretServiceRead.h"
#include "platform/secrets/SecretStore.h"
#include "tests/support/ThrowAwayKeyring.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

// Runs against the session's real Secret Service (an unlocked
// gnome-keyring started by the test runner).
class TestKeychainStore : public QObject
{
    Q_OBJECT

    const QString m_service = QStringLiteral("OstrelTest-%1").arg(QCoreApplication::applicationPid());

private slots:
    void initTestCase() { REQUIRE_THROWAWAY_KEYRING(); }

    void missingEntryReadsAsNothing()
    {
        platform::KeychainSecretStore store(m_service);
        QCOMPARE(store.read(QStringLiteral("never-written")), std::optional<QString>());
    }

    void writeThenRead()
    {
        platform::KeychainSecretStore store(m_service);
        store.write(QStringLiteral("gateway-password"), QStringLiteral("密码 p@ss"));
        QCOMPARE(store.read(QStringLiteral("gateway-password")), std::optional<QString>(QStringLiteral("密码 p@ss")));
        store.write(QStringLiteral("gateway-password"), QString());
        QCOMPARE(store.read(QStringLiteral("gateway-password")), std::optional<QString>(QString()));
    }

    // A lookup started ahead (on a thread of its own, while the program
    // builds its window) gives what a read gives; the next read of that key
    // takes it, and reads after it ask the store again.
    void lookupStartedAhead()
    {
        platform::KeychainSecretStore writer(m_service);
        writer.write(QStringLiteral("ahead"), QStringLiteral("早 early"));
        platform::KeychainSecretStore store(m_service);
        store.startReading(QStringLiteral("ahead"));
        QCOMPARE(store.read(QStringLiteral("ahead")), std::optional<QString>(QStringLiteral("早 early")));
        writer.write(QStringLiteral("ahead"), QStringLiteral("later"));
        QCOMPARE(store.read(QStringLiteral("ahead")), std::optional<QString>(QStringLiteral("later")));
        store.startReading(QStringLiteral("never-written"));
        QCOMPARE(store.read(QStringLiteral("never-written")), std::optional<QString>());
        // Started ahead and never read: the store still ends cleanly.
        platform::KeychainSecretStore unread(m_service);
        unread.startReading(QStringLiteral("ahead"));
    }

    // What is to follow the lookup runs beside the program once the store
    // has answered: the answer is ready by then.
    void workAfterTheLookupRunsOnceAnswered()
    {
        platform::KeychainSecretStore writer(m_service);
        writer.write(QStringLiteral("then"), QStringLiteral("答 answer"));
        platform::KeychainSecretStore store(m_service);
        QSemaphore ran;
        std::atomic<bool> onCallersThread{false};
        QThread *const caller = QThread::currentThread();
        store.startReading(QStringLiteral("then"), [&] {
            onCallersThread = QThread::currentThread() == caller;
            ran.release();
        });
        QVERIFY(ran.tryAcquire(1, 30000));
        QVERIFY(!onCallersThread);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(store.read(QStringLiteral("then")), std::optional<QString>(QStringLiteral("答 answer")));
        QVERIFY2(timer.elapsed() < 100, "the answer was in before the work after it ran");
    }

    // A lookup that nobody waits for: its answer comes on the caller's
    // thread, after the caller went on; one started ahead is taken; a store
    // that does not answer in time is given up with the reason, and the
    // answer still comes.
    void lookupAnsweredLater_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ahead");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("secret"); // "<none>": no entry
        QTest::addColumn<QString>("problem");
        QTest::newRow("entry") << QStringLiteral("later") << false << 30000 << QStringLiteral("晚 late") << QString();
        QTest::newRow("entry looked up ahead")
            << QStringLiteral("later") << true << 30000 << QStringLiteral("晚 late") << QString();
        QTest::newRow("no entry") << QStringLiteral("never-written") << false << 30000 << QStringLiteral("<none>") << QString();
        QTest::newRow("no time to answer") << QStringLiteral("later") << false << 0 << QStringLiteral("<none>")
                                           << QStringLiteral("无法读取密码存储: 密码存储在 0 秒内没有响应");
    }
    void lookupAnsweredLater()
    {
        QFETCH(QString, key);
        QFETCH(bool, ahead);
        QFETCH(int, waitMs);
        QFETCH(QString, secret);
        QFETCH(QString, problem);
        platform::KeychainSecretStore writer(m_service);
        writer.write(QStringLiteral("later"), QStringLiteral("晚 late"));
        platform::KeychainSecretStore store(m_service, std::chrono::milliseconds(waitMs));
        if (ahead)
            store.startReading(key);
        QObject context;
        std::optional<platform::SecretLookup> told;
        bool onCallersThread = false;
        store.readLater(key, &context, [&](const platform::SecretLookup &lookup) {
            onCallersThread = QThread::currentThread() == context.thread();
            told = lookup;
        });
        QVERIFY(!told);
        QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), 30000);
        QVERIFY(onCallersThread);
        QCOMPARE(told->secret, secret == QLatin1String("<none>") ? std::optional<QString>() : std::optional<QString>(secret));
        QCOMPARE(told->problem, problem);
    }

    // A caller gone before the answer is not called.
    void lookupForAGoneCallerIsDropped()
    {
        platform::KeychainSecretStore store(m_service);
        bool called = false;
        {
            QObject context;
            store.readLater(QStringLiteral("never-written"), &context,
                            [&called](const platform::SecretLookup &) { called = true; });
        }
        // The store's next job runs after that lookup, on the same thread.
        QCOMPARE(store.read(QStringLiteral("never-written")), std::optional<QString>());
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // A write that nobody waits for: the caller goes on at once, even while
    // the store's thread is held up behind another job (a write that
    // waited would give up after the store's wait); `done` comes on the
    // caller's thread with what the store said. A caller gone before the
    // answer is not told, and the write is made all the same.
    void writeAnsweredLater_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("callerGoes");
        QTest::addColumn<QString>("problem");
        QTest::newRow("stored") << 30000 << false << QString();
        QTest::newRow("no time to answer") << 0 << false << QStringLiteral("无法保存密码到密码存储: 密码存储在 0 秒内没有响应");
        QTest::newRow("caller gone before the answer") << 30000 << true << QString();
    }
    void writeAnsweredLater()
    {
        QFETCH(int, waitMs);
        QFETCH(bool, callerGoes);
        QFETCH(QString, problem);
        const QString key = QStringLiteral("written-later");
        platform::KeychainSecretStore reader(m_service);
        reader.write(key, QStringLiteral("old"));
        platform::KeychainSecretStore store(m_service, std::chrono::milliseconds(waitMs));
        QSemaphore hold;
        store.startReading(QStringLiteral("hold"), [&hold] { hold.acquire(); });
        auto context = std::make_unique<QObject>();
        std::optional<QString> told;
        bool onCallersThread = false;
        store.writeLater(key, QStringLiteral("新 new"), context.get(), [&](const QString &answer) {
            onCallersThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            told = answer;
        });
        QVERIFY(!told);
        if (callerGoes)
            context.reset();
        hold.release();
        if (callerGoes) {
            // The store's next job runs after that write, on the same thread.
            QCOMPARE(reader.read(key), std::optional<QString>(QStringLiteral("新 new")));
            QTest::qWait(50);
            QVERIFY(!told);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), 30000);
        QVERIFY(onCallersThread);
        QCOMPARE(*told, problem);
        if (problem.isEmpty())
            QCOMPARE(reader.read(key), std::optional<QString>(QStringLiteral("新 new")));
    }

    // Read straight from the Secret Service, an entry comes out as QtKeychain
    // wrote it; a missing one is settled too, and a service given no time
    // is given up.
    void readStraightFromTheSecretService_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("written"); // "<none>": never written
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("secret");
        using Outcome = platform::SecretServiceRead::Outcome;
        QTest::newRow("text") << QStringLiteral("direct") << QStringLiteral("密码 p@ss ✓") << 30000 << int(Outcome::Found)
                              << QStringLiteral("密码 p@ss ✓");
        QTest::newRow("empty text") << QStringLiteral("direct-empty") << QString() << 30000 << int(Outcome::Found) << QString();
        QTest::newRow("no entry") << QStringLiteral("never-written") << QStringLiteral("<none>") << 30000 << int(Outcome::NoEntry)
                                  << QString();
        QTest::newRow("no time to answer") << QStringLiteral("direct") << QStringLiteral("密码 p@ss ✓") << 0
                                           << int(Outcome::TimedOut) << QString();
    }
    void readStraightFromTheSecretService()
    {
        QFETCH(QString, key);
        QFETCH(QString, written);
        QFETCH(int, waitMs);
        QFETCH(int, outcome);
        QFETCH(QString, secret);
        if (written != QLatin1String("<none>"))
            platform::KeychainSecretStore(m_service).write(key, written);
        const platform::SecretServiceRead read =
            platform::readFromSecretService(m_service, key, std::chrono::milliseconds(waitMs));
        QCOMPARE(int(read.outcome), outcome);
        QCOMPARE(read.secret, secret);
    }

    // What the read straight from the service cannot settle, QtKeychain
    // reads as before: here an entry of binary data, which QtKeychain keeps
    // in Base64 under another type.
    void entryOfAnotherTypeIsLeftToQtKeychain()
    {
        QProcess store;
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=binary"), QStringLiteral("user"), QStringLiteral("binary"),
                     QStringLiteral("server"), m_service, QStringLiteral("type"), QStringLiteral("base64")});
        QVERIFY(store.waitForStarted(10000));
        store.write("5a+G56CBIGJ5dGVz"); // "密码 bytes"
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished(10000));
        QCOMPARE(store.exitCode(), 0);
        QCOMPARE(int(platform::readFromSecretService(m_service, QStringLiteral("binary"), std::chrono::seconds(30)).outcome),
                 int(platform::SecretServiceRead::Outcome::LeftToQtKeychain));
        platform::KeychainSecretStore keychain(m_service);
        QCOMPARE(keychain.read(QStringLiteral("binary")), std::optional<QString>(QStringLiteral("密码 bytes")));
        keychain.startReading(QStringLiteral("binary"));
        QCOMPARE(keychain.read(QStringLiteral("binary")), std::optional<QString>(QStringLiteral("密码 bytes")));
    }

    // On a KDE desktop QtKeychain keeps its entries in KWallet when that
    // runs, and QTKEYCHAIN_BACKEND chooses for it: there the Secret Service
    // is not asked directly.
    void secretServiceIsAskedWhereQtKeychainKeepsItsEntries_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("asked");
        QTest::newRow("GNOME") << QByteArray("XDG_CURRENT_DESKTOP") << QByteArray("GNOME") << true;
        QTest::newRow("XFCE") << QByteArray("XDG_CURRENT_DESKTOP") << QByteArray("XFCE") << true;
        QTest::newRow("KDE") << QByteArray("XDG_CURRENT_DESKTOP") << QByteArray("KDE") << false;
        QTest::newRow("KDE among others") << QByteArray("XDG_CURRENT_DESKTOP") << QByteArray("X-Generic:KDE") << false;
        QTest::newRow("kde session") << QByteArray("DESKTOP_SESSION") << QByteArray("kde") << false;
        QTest::newRow("kde4 session") << QByteArray("DESKTOP_SESSION") << QByteArray("kde4") << false;
        QTest::newRow("full KDE session") << QByteArray("KDE_FULL_SESSION") << QByteArray("true") << false;
        QTest::newRow("QtKeychain told KWallet") << QByteArray("QTKEYCHAIN_BACKEND") << QByteArray("kwallet5") << false;
        QTest::newRow("QtKeychain told libsecret") << QByteArray("QTKEYCHAIN_BACKEND") << QByteArray("libsecret") << true;
    }
    void secretServiceIsAskedWhereQtKeychainKeepsItsEntries()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(bool, asked);
        const bool wasSet = qEnvironmentVariableIsSet(variable.constData());
        const QByteArray before = qgetenv(variable.constData());
        qputenv(variable.constData(), value);
        const bool keeps = platform::qtKeychainKeepsEntriesInSecretService();
        const platform::SecretServiceRead read =
            platform::readFromSecretService(m_service, QStringLiteral("never-written"), std::chrono::seconds(30));
        if (wasSet)
            qputenv(variable.constData(), before);
        else
            qunsetenv(variable.constData());
        QCOMPARE(keeps, asked);
        QCOMPARE(
            int(read.outcome),
            int(asked ? platform::SecretServiceRead::Outcome::NoEntry : platform::SecretServiceRead::Outcome::LeftToQtKeychain));
    }

    void entryIsInTheSystemStore()
    {
        platform::KeychainSecretStore store(m_service);
        store.write(QStringLiteral("k"), QStringLiteral("visible-to-secret-tool"));
        QProcess lookup;
        lookup.start(
            QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("user"), QStringLiteral("k"), QStringLiteral("server"), m_service});
        QVERIFY(lookup.waitForFinished(10000));
        QCOMPARE(lookup.readAllStandardOutput(), QByteArray("visible-to-secret-tool"));
    }

    // A store that does not answer within the wait is given up with a
    // message that says so, and the program goes on.
    void storeThatDoesNotAnswerInTimeFails()
    {
        platform::KeychainSecretStore store(m_service, std::chrono::milliseconds(0));
        const auto expectTimeout = [](const std::function<void()> &call, const QString &prefix) {
            try {
                call();
                QFAIL("the call returned although the store had no time to answer");
            } catch (const platform::Failure &f) {
                QCOMPARE(f.message(), prefix + QStringLiteral("密码存储在 0 秒内没有响应"));
            }
        };
        expectTimeout([&] { store.read(QStringLiteral("k")); }, QStringLiteral("无法读取密码存储: "));
        expectTimeout([&] { store.write(QStringLiteral("k"), QStringLiteral("v")); }, QStringLiteral("无法保存密码到密码存储: "));
        expectTimeout(
            [&] {
                store.startReading(QStringLiteral("k"));
                store.read(QStringLiteral("k"));
            },
            QStringLiteral("无法读取密码存储: "));
        // The abandoned jobs finish on their own later; a patient store still works.
        platform::KeychainSecretStore patient(m_service);
        patient.write(QStringLiteral("k2"), QStringLiteral("v2"));
        QCOMPARE(patient.read(QStringLiteral("k2")), std::optional<QString>(QStringLiteral("v2")));
    }
};

// Without any session bus the store answers at once with its reason.
class TestMissingKeychain : public QObject
{
    Q_OBJECT
private slots:
    void failsQuicklyWithReason()
    {
        platform::KeychainSecretStore store(QStringLiteral("OstrelTest"), std::chrono::seconds(5));
        QElapsedTimer timer;
        timer.start();
        QString readProblem;
        try {
            store.read(QStringLiteral("k"));
        } catch (const platform::Failure &f) {
            readProblem = f.message();
        }
        QVERIFY2(readProblem.startsWith(QStringLiteral("无法读取密码存储: ")) && readProblem.size() > 10,
                 qPrintable(readProblem));
        QString writeProblem;
        try {
            store.write(QStringLiteral("k"), QStringLiteral("v"));
        } catch (const platform::Failure &f) {
            writeProblem = f.message();
        }
        QVERIFY2(writeProblem.startsWith(QStringLiteral("无法保存密码到密码存储: ")) && writeProblem.size() > 14,
                 qPrintable(writeProblem));
        // A lookup started ahead fails alike, and what follows it still runs.
        QSemaphore ran;
        store.startReading(QStringLiteral("k"), [&ran] { ran.release(); });
        QVERIFY(ran.tryAcquire(1, 5000));
        QString aheadProblem;
        try {
            store.read(QStringLiteral("k"));
        } catch (const platform::Failure &f) {
            aheadProblem = f.message();
        }
        QCOMPARE(aheadProblem, readProblem);
        // And a lookup nobody waits for is told the same.
        QObject context;
        std::optional<platform::SecretLookup> told;
        store.readLater(QStringLiteral("k"), &context, [&told](const platform::SecretLookup &lookup) { told = lookup; });
        QTRY_VERIFY_WITH_TIMEOUT(told.has_value(), 5000);
        QCOMPARE(told->problem, readProblem);
        QVERIFY(!told->secret);
        // A write nobody waits for is told what write() throws.
        std::optional<QString> writeTold;
        store.writeLater(QStringLiteral("k"), QStringLiteral("v"), &context,
                         [&writeTold](const QString &problem) { writeTold = problem; });
        QTRY_VERIFY_WITH_TIMEOUT(writeTold.has_value(), 5000);
        QCOMPARE(*writeTold, writeProblem);
        QVERIFY2(timer.elapsed() < 5000, "the store must not hold the program up");
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QLatin1String("/nonexistent"))) {
        TestMissingKeychain t;
        return QTest::qExec(&t, argc, argv);
    }
    TestKeychainStore t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_keychainstore.moc"
