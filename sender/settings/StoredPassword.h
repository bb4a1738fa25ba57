#pragma once

#include <QString>

#include <functional>
#include <vector>

class QObject;

namespace platform {
class SecretStore;
struct SecretLookup;
} // namespace platform

// The gateway password as the secret store gives it. It is looked up once,
// at the show, without waiting for the store; what needs the password (the
// balance query, a web send) waits for the answer, so that nothing goes to
// the gateway with the file's empty plain password meanwhile.
class StoredPassword
{
public:
    explicit StoredPassword(platform::SecretStore &store);

    // Starts the lookup. `answered` gets it on `context`'s thread; then
    // what waited for the answer runs, told whether the store answered.
    void lookUp(QObject *context, std::function<void(const platform::SecretLookup &)> answered);
    // The lookup has not answered yet.
    bool pending() const { return m_pending; }
    // Something waits for the answer.
    bool awaited() const { return !m_waiting.empty(); }
    // Runs `then` once the lookup has answered: at once when none is
    // pending. `then(false)` when the store could not be asked.
    void whenKnown(std::function<void(bool answered)> then);

    // Saves the password without waiting for the store: into the store, then
    // "psw" empty in msm.ini. `done` gets the problem, empty once both are
    // in, on `context`'s thread.
    void save(const QString &password, QObject *context, std::function<void(const QString &problem)> done);
    // A save has not answered yet.
    bool saving() const { return m_saving; }

private:
    platform::SecretStore &m_store;
    bool m_pending = false;
    bool m_saving = false;
    std::vector<std::function<void(bool)>> m_waiting;
};
