#include "platform/secrets/SecretStore.h"

#include "platform/core/Failure.h"

#include <QMetaObject>
#include <QObject>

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
    QMetaObject::invokeMethod(
        context, [done = std::move(done), lookup = std::move(lookup)] { done(lookup); }, Qt::QueuedConnection);
}

} // namespace platform
