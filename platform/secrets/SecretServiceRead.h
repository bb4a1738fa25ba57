#pragma once

#include <QString>

#include <chrono>
#include <functional>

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
// the same service only what the answer needs, in a few milliseconds: a
// search, and then an encrypted session and the secret for an entry found,
// or a second search without the type for one not found. The session is the
// Secret Service's "dh-ietf1024-sha256-aes128-cbc-pkcs7" (SecretTransfer.h),
// so the secret never crosses the bus in plain; a service that refuses it
// leaves the read to QtKeychain, never to a plain session.
//
// Whatever this read cannot settle in one go (a locked collection that
// needs the operator to unlock it, an entry of another type, a service
// that refuses the encrypted session or answers it with a key or a value
// that is no use, a service or bus that fails) it leaves to QtKeychain,
// which then reads as before and reports what went wrong in its words.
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
//
// `entryFound`, when given, runs on this thread as the entry is found,
// before the encrypted session is opened: from there on the read loads no
// library and mostly waits, above all for the service's half of the key
// agreement (some 2.5 ms of gnome-keyring's, the read's longest step), so
// work kept apart from the read's library loads may start then (should the
// service refuse the session, QtKeychain's read that follows loads its own
// beside that work: slower, never wrong). It must not block. A read that
// finds no unlocked entry of text (or fails before) does not run it.
SecretServiceRead readFromSecretService(const QString &service, const QString &key, std::chrono::milliseconds wait,
                                        const std::function<void()> &entryFound = {});

// True where QtKeychain keeps its entries in the Secret Service: everywhere
// but on a KDE desktop, where it prefers KWallet, or where
// QTKEYCHAIN_BACKEND names another store.
bool qtKeychainKeepsEntriesInSecretService();

} // namespace platform
