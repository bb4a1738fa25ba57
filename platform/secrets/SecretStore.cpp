#include "platform/secrets/SecretStore.h"

#include "platform/core/ContextDelivery.h"
#include "platform/core/Failure.h"

namespace platform {

void SecretStore::readLater(const QString &key, QObject *context, std::function<void(const SecretLookup &)> done)
{
    SecretLookup lookup;
    try {
        lookup.secret = read(key);
    } catch (const Failure &failure) {
        lookup.problem = failure.message();
    }
    // Posted, as a store that answers later would: the caller goes on first.
    ContextDelivery(context).deliver([done = std::move(done), lookup = std::move(lookup)] { done(lookup); });
}

void SecretStore::writeLater(const QString &key, const QString &secret, QObject *context,
                             std::function<void(const QString &)> done)
{
    QString problem;
    try {
        write(key, secret);
    } catch (const Failure &failure) {
        problem = failure.message();
    }
    ContextDelivery(context).deliver([done = std::move(done), problem = std::move(problem)] { done(problem); });
}

} // namespace platform
