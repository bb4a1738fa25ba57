#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace QKeychain {
class Job;
}

namespace platform {

// What a lookup came to: the secret, nullopt when the store has no such
// entry, or the store's reason why it could not be asked.
struct SecretLookup
{
    std::optional<QString> secret;
    QString problem; // empty when the store answered
};

// The per-user protected storage for secrets.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The secret stored under the key, or nullopt when the store has no such
    // entry. Throws Failure with the store's reason when it cannot be asked.
    virtual std::optional<QString> read(const QString &key) = 0;

    // Stores the secret under the key; throws Failure with the store's reason.
    // May wait for the store: for callers that may (a command, a thread of
    // its own), never the window's thread.
    virtual void write(const QString &key, const QString &secret) = 0;

    // Stores the secret under the key without waiting for the store: `done`
    // runs on `context`'s thread once the store has answered or given up,
    // with an empty problem when it holds the secret, else the store's
    // reason worded as write() words it; unless the context is gone by
    // then (the write is made all the same). By default the secret is
    // written at once and `done` is posted.
    virtual void writeLater(const QString &key, const QString &secret, QObject *context,
                            std::function<void(const QString &problem)> done);

    // Starts looking the secret up ahead, so that the next read() of that
    // key finds it ready or waits only for the rest. `then`, when given,
    // runs once on the store's side as soon as the lookup loads nothing
    // more and only waits for the store, at the latest once the store has
    // answered (or failed): work that should not compete with the lookup's
    // library loads starts there, and must not block. By default nothing is
    // looked up ahead and `then` runs at once.
    virtual void startReading(const QString &key, std::function<void()> then = {})
    {
        Q_UNUSED(key);
        if (then)
            then();
    }

    // Looks the secret up without waiting for it: `done` runs on
    // `context`'s thread once the store has answered or given up, unless
    // the context is gone by then. A lookup started ahead for the key is
    // taken. By default the secret is read at once and `done` is posted.
    virtual void readLater(const QString &key, QObject *context, std::function<void(const SecretLookup &)> done);
};

// The system's secret service (Secret Service on Linux, the credential store
// on Windows), reached through QtKeychain. Never falls back to plain text.
// Its jobs run one after the other on a thread beside the program's: a
// lookup can start while the program builds its window. read() and write()
// wait at most `wait` for the store, and a job gives up after `wait`, so a
// store that is missing, locked behind a prompt nobody answers, or hung
// cannot freeze the program; readLater() and writeLater() never wait.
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
    void readLater(const QString &key, QObject *context, std::function<void(const SecretLookup &)> done) override;
    void writeLater(const QString &key, const QString &secret, QObject *context,
                    std::function<void(const QString &problem)> done) override;

private:
    struct Operation;
    // Posts a write of the secret; what was looked up ahead for the key is old then.
    std::shared_ptr<Operation> postWrite(const QString &key, const QString &secret);
    // Runs `run` on the store's thread, which writes the operation's outcome.
    std::shared_ptr<Operation> post(std::function<void(Operation &)> run, std::function<void()> then = {});
    std::shared_ptr<Operation> postRead(const QString &key, std::function<void()> then = {});
    // The lookup of `key` started ahead, taken, or a new one.
    std::shared_ptr<Operation> takeOrPostRead(const QString &key);
    // Waits for the operation at most the store's wait; false when the
    // store did not answer in time.
    bool answered(Operation &operation) const;

    QString m_service;
    std::chrono::milliseconds m_wait;
    QString m_aheadKey;
    std::shared_ptr<Operation> m_ahead; // started by startReading(), not yet read
};

} // namespace platform
