#pragma once

#include "platform/core/Failure.h"
#include "platform/secrets/SecretStore.h"

#include <QMap>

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
