#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace platform {

// The per-user protected storage for secrets.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The secret stored under the key, or nullopt when the store has no such
    // entry. Throws Failure with the store's reason when it cannot be asked.
    virtual std::optional<QString> read(const QString &key) = 0;

    // Stores the secret under the key; throws Failure with the store's reason.
    virtual void write(const QString &key, const QString &secret) = 0;
};

// The system's secret service (Secret Service on Linux, the credential store
// on Windows), reached through QtKeychain. Never falls back to plain text.
// Each call waits at most `wait` for the store, so a store that is missing,
// locked behind a prompt nobody answers, or hung cannot freeze the program.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service, std::chrono::milliseconds wait = std::chrono::seconds(30));

    std::optional<QString> read(const QString &key) override;
    void write(const QString &key, const QString &secret) override;

private:
    QString m_service;
    std::chrono::milliseconds m_wait;
};

} // namespace platform
