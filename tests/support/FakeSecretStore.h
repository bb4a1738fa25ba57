#pragma once

#include "platform/core/Failure.h"
#include "platform/secrets/SecretStore.h"

#include <QMap>
#include <QPointer>

#include <cstddef>
#include <utility>
#include <vector>

// An in-memory secret store that can be told to fail.
class FakeSecretStore : public platform::SecretStore
{
public:
    std::optional<QString> read(const QString &key) override
    {
        if (!readFailure.isEmpty())
            throw platform::Failure(readFailure);
        if (!entries.contains(key))
            return std::nullopt;
        return entries.value(key);
    }

    void write(const QString &key, const QString &secret) override
    {
        if (!writeFailure.isEmpty())
            throw platform::Failure(writeFailure);
        entries.insert(key, secret);
    }

    QMap<QString, QString> entries;
    QString readFailure;
    QString writeFailure;
};

// A secret store whose lookups and writes made later answer only when told
// to, as a slow or locked store would.
class LateSecretStore : public FakeSecretStore
{
public:
    void readLater(const QString &key, QObject *context, std::function<void(const platform::SecretLookup &)> done) override
    {
        m_waiting.push_back({key, context, std::move(done)});
    }

    void writeLater(const QString &key, const QString &secret, QObject *context,
                    std::function<void(const QString &)> done) override
    {
        m_writes.push_back({key, secret, context, std::move(done)});
    }

    // Answers every lookup made so far, as the store stands now.
    void answer()
    {
        for (Waiting &lookup : std::exchange(m_waiting, {}))
            if (lookup.context)
                FakeSecretStore::readLater(lookup.key, lookup.context, std::move(lookup.done));
    }

    // Carries out every write made later so far (failing as writeFailure
    // says now) and tells its caller, if still there.
    void answerWrites()
    {
        for (Write &write : std::exchange(m_writes, {}))
            FakeSecretStore::writeLater(write.key, write.secret, write.context.data(), std::move(write.done));
    }

    std::size_t writesWaiting() const { return m_writes.size(); }

private:
    struct Waiting
    {
        QString key;
        QPointer<QObject> context;
        std::function<void(const platform::SecretLookup &)> done;
    };
    struct Write
    {
        QString key;
        QString secret;
        QPointer<QObject> context; // the test's thread only
        std::function<void(const QString &)> done;
    };
    std::vector<Waiting> m_waiting;
    std::vector<Write> m_writes;
};
