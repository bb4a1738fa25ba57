#include "platform/core/Failure.h"
#include "platform/secrets/SecretServiceRead.h"
#include "platform/secrets/SecretStore.h"
#include "tests/support/ThrowAwayKeyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

using Outcome = platform::SecretServiceRead::Outcome;

QDBusMessage secretCall(const QString &path, const QString &interface, const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path, interface, method);
}

QDBusMessage serviceCall(const QString &method)
{
    return secretCall(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"), method);
}

// The reply's arguments, or nothing (with a warning) when the call failed.
QList<QVariant> answerOf(const QDBusMessage &call)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << call.member() << "failed:" << reply.errorName() << reply.errorMessage();
        return {};
    }
    return reply.arguments();
}

// The first item with QtKeychain's attributes of `key`, as the test sees it.
QDBusObjectPath itemOf(const QString &service, const QString &key)
{
    QDBusArgument attributes;
    attributes.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const auto &[name, value] : {std::pair{QStringLiteral("user"), key}, std::pair{QStringLiteral("server"), service}}) {
        attributes.beginMapEntry();
        attributes << name << value;
        attributes.endMapEntry();
    }
    attributes.endMap();
    QDBusMessage search = serviceCall(QStringLiteral("SearchItems"));
    search << QVariant::fromValue(attributes);
    const QList<QVariant> found = answerOf(search);
    const auto unlocked = found.isEmpty() ? QList<QDBusObjectPath>() : qdbus_cast<QList<QDBusObjectPath>>(found.at(0));
    return unlocked.isEmpty() ? QDBusObjectPath() : unlocked.first();
}

// secret-tool, another client of the service: stores `secret` under
// QtKeychain's attributes (type "plaintext" or "base64"), or looks one up.
bool storeWithSecretTool(const QString &service, const QString &key, const QString &type, const QByteArray &secret)
{
    QProcess store;
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=") + key, QStringLiteral("user"), key, QStringLiteral("server"),
                 service, QStringLiteral("type"), type});
    if (!store.waitForStarted(10000))
        return false;
    store.write(secret);
    store.closeWriteChannel();
    return store.waitForFinished(10000) && store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0;
}

QByteArray lookUpWithSecretTool(const QString &service, const QString &key)
{
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("user"), key, QStringLiteral("server"), service});
    return lookup.waitForFinished(10000) ? lookup.readAllStandardOutput() : QByteArray();
}

// A plain session, as only a test opens one here.
QDBusObjectPath plainSession()
{
    QDBusMessage open = serviceCall(QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QList<QVariant> opened = answerOf(open);
    return opened.size() == 2 ? opened.at(1).value<QDBusObjectPath>() : QDBusObjectPath();
}

QDBusObjectPath defaultCollection()
{
    QDBusMessage alias = serviceCall(QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QList<QVariant> answer = answerOf(alias);
    return answer.isEmpty() ? QDBusObjectPath() : answer.at(0).value<QDBusObjectPath>();
}

bool lock(const QDBusObjectPath &collection)
{
    QDBusMessage call = serviceCall(QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{collection});
    return !answerOf(call).isEmpty();
}

// gnome-keyring's own way to unlock without a prompt, with the throw-away
// keyring's password (tools/with-keyring).
bool unlock(const QDBusObjectPath &collection)
{
    const QDBusObjectPath session = plainSession();
    QDBusArgument master; // (oayays)
    master.beginStructure();
    master << session << QByteArray() << QByteArray("throw-away-keyring") << QStringLiteral("text/plain");
    master.endStructure();
    QDBusMessage call = secretCall(QStringLiteral("/org/freedesktop/secrets"),
                                   QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                   QStringLiteral("UnlockWithMasterPassword"));
    call << QVariant::fromValue(collection) << QVariant::fromValue(master);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// What dbus-monitor sees of the session bus, cut into sections by markers
// that the test sends (calls of NameHasOwner with the marker's name).
class BusWatch
{
public:
    BusWatch()
    {
        m_monitor.setProcessChannelMode(QProcess::MergedChannels);
        m_monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session")});
    }
    ~BusWatch()
    {
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
    }
    // Sends the marker until the monitor has shown it; false after 10 s.
    bool mark(const QString &marker)
    {
        const QByteArray seen = "string \"" + marker.toUtf8() + '"';
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            call << marker;
            QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
            m_monitor.waitForReadyRead(100);
            m_seen += m_monitor.readAll();
            const qsizetype at = m_seen.indexOf(seen);
            if (at >= 0) {
                m_marks.append(at);
                return true;
            }
        }
        return false;
    }
    // What the bus carried between the nth and the next mark.
    QByteArray section(int n) const { return m_seen.mid(m_marks.at(n), m_marks.at(n + 1) - m_marks.at(n)); }

private:
    QProcess m_monitor;
    QByteArray m_seen;
    QList<qsizetype> m_marks;
};

// Whether `secret` shows in dbus-monitor's text: as a string, or as the
// hexadecimal bytes of an array (broken over lines).
bool carries(const QByteArray &watched, const QString &secret)
{
    QByteArray compact = watched;
    compact.replace(' ', "").replace('\n', "");
    return watched.contains(secret.toUtf8()) || compact.contains(secret.toUtf8().toHex());
}

} // namespace

// Runs against the session's real Secret Service (an unlocked
// gnome-keyring started by the test runner).
class TestKeychainStore : public QObject
{
    Q_OBJECT

    const QString m_service = QStringLiteral("OstrelTest-%1").arg(QCoreApplication::applicationPid());

private slots:
    void initTestCase() { REQUIRE_THROWAWAY_KEYRING(); }

    // Kept first: the read straight from the service sets libgcrypt up
    // before QtKeychain's libsecret has used it in this process, as at
    // Ostrel's start. libsecret keeps to that set-up: its own encrypted
    // session still writes (and secret-tool, another process, reads it).
    void encryptedReadBeforeQtKeychainsFirstJob()
    {
        QVERIFY(storeWithSecretTool(m_service, QStringLiteral("seeded"), QStringLiteral("plaintext"),
                                    QStringLiteral("密码 seeded").toUtf8()));
        const platform::SecretServiceRead read =
            platform::readFromSecretService(m_service, QStringLiteral("seeded"), std::chrono::seconds(30));
        QCOMPARE(int(read.outcome), int(Outcome::Found));
        QCOMPARE(read.secret, QStringLiteral("密码 seeded"));

        platform::KeychainSecretStore(m_service).write(QStringLiteral("after"), QStringLiteral("写 after"));
        QCOMPARE(QString::fromUtf8(lookUpWithSecretTool(m_service, QStringLiteral("after"))), QStringLiteral("写 after"));
    }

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

    // What is to follow the lookup runs beside the program, once, as soon
    // as the lookup loads nothing more: an entry found in the Secret
    // Service while its encrypted session is opened, any other once the
    // store has answered. The answer follows at once.
    void workAfterTheLookupRunsOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type"); // how secret-tool writes it; empty: not at all
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("found straight in the service")
            << QStringLiteral("then") << QStringLiteral("plaintext") << QStringLiteral("答 answer").toUtf8()
            << std::optional<QString>(QStringLiteral("答 answer"));
        QTest::newRow("no entry") << QStringLiteral("then-never-written") << QString() << QByteArray()
                                  << std::optional<QString>();
        QTest::newRow("read by QtKeychain") << QStringLiteral("then-binary") << QStringLiteral("base64")
                                            << QByteArray("5a+G56CBIGJ5dGVz") // "密码 bytes"
                                            << std::optional<QString>(QStringLiteral("密码 bytes"));
    }
    void workAfterTheLookupRunsOnce()
    {
        QFETCH(QString, key);
        QFETCH(QString, type);
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<QString>, answer);
        if (!type.isEmpty())
            QVERIFY(storeWithSecretTool(m_service, key, type, stored));
        platform::KeychainSecretStore store(m_service);
        QSemaphore ran;
        std::atomic<bool> onCallersThread{false};
        QThread *const caller = QThread::currentThread();
        store.startReading(key, [&] {
            onCallersThread = QThread::currentThread() == caller;
            ran.release();
        });
        QVERIFY(ran.tryAcquire(1, 30000));
        QVERIFY(!onCallersThread);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(store.read(key), answer);
        QVERIFY2(timer.elapsed() < 3000, "the answer waited for a time-out after the work that follows it");
        // A read queued behind the lookup has ended: the work ran once.
        QCOMPARE(store.read(QStringLiteral("never-written")), std::optional<QString>());
        QCOMPARE(ran.available(), 0);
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
        QTest::addColumn<int>("toldFound"); // how often `entryFound` ran
        QTest::newRow("text") << QStringLiteral("direct") << QStringLiteral("密码 p@ss ✓") << 30000 << int(Outcome::Found)
                              << QStringLiteral("密码 p@ss ✓") << 1;
        QTest::newRow("empty text") << QStringLiteral("direct-empty") << QString() << 30000 << int(Outcome::Found) << QString()
                                    << 1;
        QTest::newRow("a whole block of text") << QStringLiteral("direct-block") << QStringLiteral("0123456789abcdef") << 30000
                                               << int(Outcome::Found) << QStringLiteral("0123456789abcdef") << 1;
        QTest::newRow("no entry") << QStringLiteral("never-written") << QStringLiteral("<none>") << 30000 << int(Outcome::NoEntry)
                                  << QString() << 0;
        QTest::newRow("no time to answer") << QStringLiteral("direct") << QStringLiteral("密码 p@ss ✓") << 0
                                           << int(Outcome::TimedOut) << QString() << 0;
    }
    void readStraightFromTheSecretService()
    {
        QFETCH(QString, key);
        QFETCH(QString, written);
        QFETCH(int, waitMs);
        QFETCH(int, outcome);
        QFETCH(QString, secret);
        QFETCH(int, toldFound);
        if (written != QLatin1String("<none>"))
            platform::KeychainSecretStore(m_service).write(key, written);
        int told = 0;
        const platform::SecretServiceRead read =
            platform::readFromSecretService(m_service, key, std::chrono::milliseconds(waitMs), [&told] { ++told; });
        QCOMPARE(int(read.outcome), outcome);
        QCOMPARE(read.secret, secret);
        QCOMPARE(told, toldFound);
    }

    // What the read straight from the service cannot settle, QtKeychain
    // reads as before: here an entry of binary data, which QtKeychain keeps
    // in Base64 under another type.
    void entryOfAnotherTypeIsLeftToQtKeychain()
    {
        QVERIFY(storeWithSecretTool(m_service, QStringLiteral("binary"), QStringLiteral("base64"),
                                    "5a+G56CBIGJ5dGVz")); // "密码 bytes"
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

    // A locked collection needs the operator to unlock it: the read leaves
    // it to QtKeychain, which asks the service to prompt. Here no prompt
    // can show, so QtKeychain finds nothing, as it always did.
    void lockedCollectionIsLeftToQtKeychain()
    {
        const QString key = QStringLiteral("locked");
        platform::KeychainSecretStore(m_service).write(key, QStringLiteral("密码 locked"));
        const QDBusObjectPath collection = defaultCollection();
        QVERIFY(!collection.path().isEmpty());
        QVERIFY(lock(collection));
        auto unlockAfter = qScopeGuard([&collection] { unlock(collection); });
        QCOMPARE(int(platform::readFromSecretService(m_service, key, std::chrono::seconds(30)).outcome),
                 int(Outcome::LeftToQtKeychain));
        // With a display, the service's prompt would show and wait for the
        // operator.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            platform::KeychainSecretStore store(m_service, std::chrono::seconds(20));
            QCOMPARE(store.read(key), std::optional<QString>());
        }
        unlockAfter.dismiss();
        QVERIFY(unlock(collection));
        QCOMPARE(platform::readFromSecretService(m_service, key, std::chrono::seconds(30)).secret, QStringLiteral("密码 locked"));
    }

    // What crosses the bus while the read runs, as dbus-monitor sees it:
    // the encrypted session's algorithm and a value that is not the secret.
    // The same secret read by the test in a plain session shows, so the
    // watch would see it.
    void secretNeverCrossesTheBusInPlain()
    {
        const QString key = QStringLiteral("watched");
        const QString secret = QStringLiteral("密码 p@ss-on-the-bus ✓");
        platform::KeychainSecretStore(m_service).write(key, secret);
        BusWatch watch;
        QVERIFY(watch.mark(QStringLiteral("ostrel.test.read")));
        const platform::SecretServiceRead read = platform::readFromSecretService(m_service, key, std::chrono::seconds(30));
        QVERIFY(watch.mark(QStringLiteral("ostrel.test.plain")));
        QCOMPARE(int(read.outcome), int(Outcome::Found));
        QCOMPARE(read.secret, secret);

        QDBusMessage get =
            secretCall(itemOf(m_service, key).path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"));
        get << QVariant::fromValue(plainSession());
        QVERIFY(!answerOf(get).isEmpty());
        QVERIFY(watch.mark(QStringLiteral("ostrel.test.end")));

        const QByteArray during = watch.section(0);
        QVERIFY2(during.contains("string \"dh-ietf1024-sha256-aes128-cbc-pkcs7\""), during.constData());
        QVERIFY2(during.contains("member=GetSecret"), during.constData());
        QVERIFY2(!during.contains("string \"plain\""), during.constData());
        QVERIFY2(!carries(during, secret), during.constData());
        QVERIFY2(carries(watch.section(1), secret), watch.section(1).constData());
    }

    void entryIsInTheSystemStore()
    {
        platform::KeychainSecretStore store(m_service);
        store.write(QStringLiteral("k"), QStringLiteral("visible-to-secret-tool"));
        QCOMPARE(lookUpWithSecretTool(m_service, QStringLiteral("k")), QByteArray("visible-to-secret-tool"));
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

// Against tests/tools/fake-secret-service.py, a service that answers as
// gnome-keyring never does: the read either decrypts the secret or leaves
// it to QtKeychain, never asks for a plain session, and ends every session
// it opened.
class TestSecretServiceAnswers : public QObject
{
    Q_OBJECT

    static QStringList answerAndRead(const QString &mode, const QString &secret, platform::SecretServiceRead &read)
    {
        const QString fake = QStringLiteral("org.ostrel.FakeSecretService");
        QDBusMessage answer = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/fake"),
                                                             fake, QStringLiteral("SetAnswer"));
        answer << mode << secret;
        QDBusConnection::sessionBus().call(answer, QDBus::Block, 10000);
        read = platform::readFromSecretService(QStringLiteral("OstrelTest"), QStringLiteral("k"), std::chrono::seconds(30));
        const QDBusMessage calls = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/fake"), fake,
                                           QStringLiteral("Calls")),
            QDBus::Block, 10000);
        return calls.arguments().value(0).toStringList();
    }

private slots:
    void encryptedOrLeftToQtKeychain_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("asksTheSecret");
        QTest::newRow("Chinese text") << QStringLiteral("encrypted") << QStringLiteral("密码 p@ss ✓") << int(Outcome::Found)
                                      << true;
        QTest::newRow("empty text") << QStringLiteral("encrypted") << QString() << int(Outcome::Found) << true;
        QTest::newRow("shared secret with a leading zero")
            << QStringLiteral("leading-zero") << QStringLiteral("零 zero") << int(Outcome::Found) << true;
        QTest::newRow("encrypted session refused")
            << QStringLiteral("refuse") << QStringLiteral("密码") << int(Outcome::LeftToQtKeychain) << false;
        QTest::newRow("public key 1") << QStringLiteral("bad-key") << QStringLiteral("密码") << int(Outcome::LeftToQtKeychain)
                                      << false;
        QTest::newRow("public key not bytes")
            << QStringLiteral("not-bytes") << QStringLiteral("密码") << int(Outcome::LeftToQtKeychain) << false;
        QTest::newRow("no padding") << QStringLiteral("bad-padding") << QStringLiteral("密码 p@ss ✓")
                                    << int(Outcome::LeftToQtKeychain) << true;
        QTest::newRow("IV of 8 bytes") << QStringLiteral("short-iv") << QStringLiteral("密码") << int(Outcome::LeftToQtKeychain)
                                       << true;
        QTest::newRow("another agreement's key")
            << QStringLiteral("other-key") << QStringLiteral("密码 p@ss ✓") << int(Outcome::LeftToQtKeychain) << true;
    }
    void encryptedOrLeftToQtKeychain()
    {
        QFETCH(QString, mode);
        QFETCH(QString, secret);
        QFETCH(int, outcome);
        QFETCH(bool, asksTheSecret);
        platform::SecretServiceRead read;
        const QStringList calls = answerAndRead(mode, secret, read);
        QCOMPARE(int(read.outcome), outcome);
        QCOMPARE(read.secret, outcome == int(Outcome::Found) ? secret : QString());
        const QStringList sessions = calls.filter(QRegularExpression(QStringLiteral("^OpenSession ")));
        QCOMPARE(sessions, QStringList{QStringLiteral("OpenSession dh-ietf1024-sha256-aes128-cbc-pkcs7")});
        QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^GetSecret "))).size(), asksTheSecret ? 1 : 0);
        const bool opened = mode != QLatin1String("refuse");
        // Close is sent without waiting: it comes before the next call.
        QCOMPARE(calls.filter(QRegularExpression(QStringLiteral("^Close"))).size(), opened ? 1 : 0);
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
    if (qEnvironmentVariable("OSTREL_FAKE_SECRET_SERVICE") == QLatin1String("1")) {
        TestSecretServiceAnswers t;
        return QTest::qExec(&t, argc, argv);
    }
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").contains(QLatin1String("/nonexistent"))) {
        TestMissingKeychain t;
        return QTest::qExec(&t, argc, argv);
    }
    TestKeychainStore t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_keychainstore.moc"
