// Windows keeps QtKeychain's entries in its credential store, which answers
// at once: QtKeychain reads them itself.

#include "platform/secrets/SecretServiceRead.h"

namespace platform {

bool qtKeychainKeepsEntriesInSecretService()
{
    return false;
}

SecretServiceRead readFromSecretService(const QString &, const QString &, std::chrono::milliseconds,
                                        const std::function<void()> &)
{
    return {};
}

} // namespace platform
