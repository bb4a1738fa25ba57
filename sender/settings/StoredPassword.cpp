#include "sender/settings/StoredPassword.h"

#include "platform/secrets/SecretStore.h"
#include "sender/settings/UntSmsControl.h"

StoredPassword::StoredPassword(platform::SecretStore &store) : m_store(store) {}

void StoredPassword::lookUp(QObject *context, std::function<void(const platform::SecretLookup &)> answered)
{
    m_pending = true;
    m_store.readLater(kPasswordEntry, context, [this, answered = std::move(answered)](const platform::SecretLookup &lookup) {
        m_pending = false;
        answered(lookup);
        // What waited goes on in the order it came.
        std::vector<std::function<void(bool)>> waiting;
        waiting.swap(m_waiting);
        for (const auto &then : waiting)
            then(lookup.problem.isEmpty());
    });
}

void StoredPassword::whenKnown(std::function<void(bool answered)> then)
{
    if (!m_pending) {
        then(true);
        return;
    }
    m_waiting.push_back(std::move(then));
}

void StoredPassword::save(const QString &password, QObject *context, std::function<void(const QString &problem)> done)
{
    m_saving = true;
    SavePasswordLater(m_store, password, context, [this, done = std::move(done)](const QString &problem) {
        m_saving = false;
        done(problem);
    });
}
