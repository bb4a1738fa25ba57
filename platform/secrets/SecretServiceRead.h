#pragma once

#include <QString>

#include <chrono>

namespace platform {

// One entry read straight from the Secret Service (freedesktop.org's API,
// gnome-keyring and its peers) over the session bus that QtDBus keeps for
// the program: as QtKeychain keeps its entries there, under the attributes
// user (the key), server (the service) and type "plaintext".
//
// QtKeychain reads through libsecret, which loads GIO and a dozen libraries
// under it, opens a bus connection of its own, negotiates an encrypted
// session and searches three times for an entry that is not there: some
// 13 ms at Ostrel's start, which the balance query waits for. This read asks
// the same service only what the answer needs, in 2 to 3 ms: a search, and
// then a session and the secret for an entry found, or a second search
// without the type for one not found. The session is "plain": the Secret
// Service API leaves it to the client whether the transfer is encrypted,
// which only keeps the secret from lingering in memory or swap on its way
// (no guard against another program of the user, which may ask the service
// itself); Ostrel holds the password in plain memory anyway, and shows it
// masked in two edits, for as long as it runs.
//
// Whatever this read cannot settle in one go (a locked collection that
// needs the operator to unlock it, an entry of another type, a service or
// bus that fails) it leaves to QtKeychain, which then reads as before and
// reports what went wrong in its words.
struct SecretServiceRead
{
    enum class Outcome {
        Found,            // `secret` holds the entry
        NoEntry,          // the service has no such entry
        TimedOut,         // the service did not answer within the wait
        LeftToQtKeychain, // QtKeychain reads it, as without this read
    };
    Outcome outcome = Outcome::LeftToQtKeychain;
    QString secret;
};

// Reads QtKeychain's entry `key` of `service`, waiting at most `wait` for
// the service in all. Runs on any thread once the application object
// exists (QtDBus wants it for the session bus).
SecretServiceRead readFromSecretService(const QString &service, const QString &key, std::chrono::milliseconds wait);

// True where QtKeychain keeps its entries in the Secret Service: everywhere
// but on a KDE desktop, where it prefers KWallet, or where
// QTKEYCHAIN_BACKEND names another store.
bool qtKeychainKeepsEntriesInSecretService();

} // namespace platform
