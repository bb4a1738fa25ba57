#include "platform/secrets/SecretServiceRead.h"
#include "platform/secrets/SecretTransfer.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>

#include <cstring>

namespace platform {
namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
// What QtKeychain's entries of text carry, beside user and server.
const QString kTextType = QStringLiteral("plaintext");
const QString kTextContent = QStringLiteral("text/plain");

using Outcome = SecretServiceRead::Outcome;

// A call's answer, or why there is none: a wait run out, or an error that
// QtKeychain is to meet itself.
struct Reply
{
    Outcome failure = Outcome::LeftToQtKeychain; // when !ok
    bool ok = false;
    QList<QVariant> arguments;
};

Reply call(const QDBusConnection &bus, const QDBusMessage &message, const QDeadlineTimer &deadline)
{
    Reply reply;
    const qint64 left = deadline.remainingTime();
    if (left <= 0) {
        reply.failure = Outcome::TimedOut;
        return reply;
    }
    const QDBusMessage answer = bus.call(message, QDBus::Block, static_cast<int>(qMin<qint64>(left, INT_MAX)));
    if (answer.type() == QDBusMessage::ReplyMessage) {
        reply.ok = true;
        reply.arguments = answer.arguments();
        return reply;
    }
    const QString error = answer.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || error == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || error == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        reply.failure = Outcome::TimedOut;
    return reply;
}

QDBusMessage serviceCall(const QString &method)
{
    return QDBusMessage::createMethodCall(kServiceName, kServicePath, kServiceInterface, method);
}

// SearchItems with the attributes given: the unlocked items and the locked.
struct Found
{
    Reply reply;
    QList<QDBusObjectPath> unlocked;
    QList<QDBusObjectPath> locked;
};

Found search(const QDBusConnection &bus, const QList<QPair<QString, QString>> &attributes, const QDeadlineTimer &deadline)
{
    QDBusArgument dictionary; // a{ss}
    dictionary.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (const auto &[name, value] : attributes) {
        dictionary.beginMapEntry();
        dictionary << name << value;
        dictionary.endMapEntry();
    }
    dictionary.endMap();
    QDBusMessage message = serviceCall(QStringLiteral("SearchItems"));
    message << QVariant::fromValue(dictionary);
    Found found;
    found.reply = call(bus, message, deadline);
    if (found.reply.ok && found.reply.arguments.size() == 2) {
        found.unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.reply.arguments.at(0));
        found.locked = qdbus_cast<QList<QDBusObjectPath>>(found.reply.arguments.at(1));
    } else if (found.reply.ok) {
        found.reply.ok = false; // not what the API answers
    }
    return found;
}

SecretServiceRead settled(Outcome outcome, QString secret = QString())
{
    return {outcome, std::move(secret)};
}

// Asks the service to end a session. The service ends it with the
// connection too, but the program keeps that open; nothing waits here.
void closeSession(const QDBusConnection &bus, const QDBusObjectPath &session)
{
    bus.send(QDBusMessage::createMethodCall(kServiceName, session.path(), kSessionInterface, QStringLiteral("Close")));
}

// The secret of an unlocked item, through an encrypted session opened for
// it. A service that refuses that session (or answers it with a key or a
// value that is no use) leaves the read to QtKeychain: it never crosses
// the bus in plain from here.
SecretServiceRead secretOf(const QDBusConnection &bus, const QDBusObjectPath &item, const QDeadlineTimer &deadline)
{
    SecretTransfer transfer;
    if (!transfer.usable())
        return settled(Outcome::LeftToQtKeychain);
    QDBusMessage open = serviceCall(QStringLiteral("OpenSession"));
    open << QString::fromLatin1(SecretTransfer::kAlgorithm) << QVariant::fromValue(QDBusVariant(transfer.publicKey()));
    const Reply opened = call(bus, open, deadline);
    if (!opened.ok || opened.arguments.size() != 2)
        return settled(opened.ok ? Outcome::LeftToQtKeychain : opened.failure); // NotSupported among others
    const QDBusObjectPath session = opened.arguments.at(1).value<QDBusObjectPath>();
    const QVariant output = opened.arguments.at(0).value<QDBusVariant>().variant();
    if (output.metaType() != QMetaType::fromType<QByteArray>() || !transfer.agree(output.toByteArray())) {
        closeSession(bus, session);
        return settled(Outcome::LeftToQtKeychain);
    }

    QDBusMessage get = QDBusMessage::createMethodCall(kServiceName, item.path(), kItemInterface, QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    const Reply got = call(bus, get, deadline);
    closeSession(bus, session);
    if (!got.ok || got.arguments.size() != 1)
        return settled(got.ok ? Outcome::LeftToQtKeychain : got.failure);

    // (o session, ay parameters: the IV, ay value, s content type)
    const QDBusArgument secret = got.arguments.at(0).value<QDBusArgument>();
    if (secret.currentSignature() != QLatin1String("(oayays)"))
        return settled(Outcome::LeftToQtKeychain);
    QDBusObjectPath itsSession;
    QByteArray iv;
    QByteArray value;
    QString contentType;
    secret.beginStructure();
    secret >> itsSession >> iv >> value >> contentType;
    secret.endStructure();
    if (contentType != kTextContent)
        return settled(Outcome::LeftToQtKeychain);
    const std::optional<WipedBytes> plain = transfer.decrypt(iv, value);
    if (!plain)
        return settled(Outcome::LeftToQtKeychain);
    // Text as QtKeychain reads it: UTF-8, up to a first NUL.
    const auto *bytes = reinterpret_cast<const char *>(plain->data());
    const auto *end = static_cast<const char *>(std::memchr(bytes, '\0', plain->size()));
    return settled(Outcome::Found, QString::fromUtf8(bytes, end ? end - bytes : static_cast<qsizetype>(plain->size())));
}

bool isSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

} // namespace

bool qtKeychainKeepsEntriesInSecretService()
{
    const QByteArray backend = qgetenv("QTKEYCHAIN_BACKEND");
    if (!backend.isEmpty())
        return backend == "libsecret";
    // Any sign of KDE, as QtKeychain looks for it (and a little more): there
    // it takes KWallet when that runs.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const QByteArray session = qgetenv("DESKTOP_SESSION");
    return !desktop.split(':').contains("KDE") && session != "kde" && session != "kde4" && !isSet("KDE_FULL_SESSION");
}

SecretServiceRead readFromSecretService(const QString &service, const QString &key, std::chrono::milliseconds wait,
                                        const std::function<void()> &entryFound)
{
    if (!qtKeychainKeepsEntriesInSecretService())
        return settled(Outcome::LeftToQtKeychain);
    const QDeadlineTimer deadline(wait.count());
    if (deadline.remainingTime() <= 0)
        return settled(Outcome::TimedOut);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return settled(Outcome::LeftToQtKeychain);

    const Found text = search(
        bus, {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}, {QStringLiteral("type"), kTextType}}, deadline);
    if (!text.reply.ok)
        return settled(text.reply.failure);
    if (!text.unlocked.isEmpty()) {
        if (entryFound)
            entryFound();
        return secretOf(bus, text.unlocked.first(), deadline);
    }
    if (!text.locked.isEmpty())
        return settled(Outcome::LeftToQtKeychain); // the operator unlocks it, QtKeychain asks

    // An entry of another type (QtKeychain writes binary data as "base64")
    // is QtKeychain's to read; none at all means no entry.
    const Found any = search(bus, {{QStringLiteral("user"), key}, {QStringLiteral("server"), service}}, deadline);
    if (!any.reply.ok)
        return settled(any.reply.failure);
    return settled(any.unlocked.isEmpty() && any.locked.isEmpty() ? Outcome::NoEntry : Outcome::LeftToQtKeychain);
}

} // namespace platform
