#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace QKeychain {
class Job;
}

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

    // Starts looking the secret up ahead, so that the next read() of that
    // key finds it ready or waits only for the rest. `then`, when given,
    // runs on the store's side once the store has answered (or failed):
    // work that should not compete with the lookup starts there. By default
    // nothing is looked up ahead and `then` runs at once.
    virtual void startReading(const QString &key, std::function<void()> then = {})
    {
        Q_UNUSED(key);
        if (then)
            then();
    }
};

// The system's secret service (Secret Service on Linux, the credential store
// on Windows), reached through QtKeychain. Never falls back to plain text.
// Its jobs run one after the other on a thread beside the program's: a
// lookup can start while the program builds its window. Each call
// waits at most `wait` for the store, so a store that is missing, locked
// behind a prompt nobody answers, or hung cannot freeze the program.
class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(QString service, std::chrono::milliseconds wait = std::chrono::seconds(30));
    ~KeychainSecretStore() override;
    KeychainSecretStore(const KeychainSecretStore &) = delete;
    KeychainSecretStore &operator=(const KeychainSecretStore &) = delete;

    std::optional<QString> read(const QString &key) override;
    void write(const QString &key, const QString &secret) override;
    void startReading(const QString &key, std::function<void()> then = {}) override;

private:
    struct Operation;
    std::shared_ptr<Operation> post(std::function<QKeychain::Job *()> makeJob, std::function<void()> then = {});
    // Waits for the operation at most the store's wait; false when the
    // store did not answer in time.
    bool answered(Operation &operation) const;

    QString m_service;
    std::chrono::milliseconds m_wait;
    QString m_aheadKey;
    std::shared_ptr<Operation> m_ahead; // started by startReading(), not yet read
};

} // namespace platform
