#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Bytes that hold a secret: wiped when they go (or are moved from).
class WipedBytes
{
public:
    explicit WipedBytes(std::size_t size = 0) : m_bytes(size) {}
    ~WipedBytes() { wipe(); }
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    WipedBytes(WipedBytes &&other) noexcept;
    WipedBytes &operator=(WipedBytes &&other) noexcept;

    unsigned char *data() { return m_bytes.data(); }
    const unsigned char *data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    // Keeps the first `size` bytes; the rest are wiped first.
    void shrink(std::size_t size);

private:
    void wipe();
    std::vector<unsigned char> m_bytes;
};

// The client's side of the Secret Service's encrypted transfer,
// "dh-ietf1024-sha256-aes128-cbc-pkcs7": a Diffie-Hellman agreement in the
// 1024-bit MODP group of RFC 2409 (the Second Oakley Group, generator 2);
// the shared secret, as many bytes as the prime (RFC 2631), digested by
// HKDF-SHA256 (RFC 5869) without salt or info into a 128-bit AES key; each
// secret's value in AES-128-CBC with PKCS#7 padding, under the 16-byte IV
// that comes with it. Through libgcrypt, which the program loads already
// (Qt's GUI libraries link QtDBus, and under it libdbus-1 and libsystemd
// link libgcrypt), so that it costs the start no library load.
//
// The private exponent and the key live only in this object, and are
// wiped when it goes; so is every intermediate value of the agreement.
class SecretTransfer
{
public:
    static constexpr const char *kAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
    static constexpr std::size_t kPrimeBytes = 128;
    static constexpr std::size_t kBlockBytes = 16;
    static constexpr std::size_t kKeyBytes = 16;
    // A value longer than this is not taken (a password is some bytes).
    static constexpr std::size_t kMaxValueBytes = 64 * 1024;

    // A new private exponent from libgcrypt's strong random generator.
    SecretTransfer();
    // The private exponent given (most significant byte first), for tests
    // with known answers.
    explicit SecretTransfer(const QByteArray &privateExponent);
    ~SecretTransfer();
    SecretTransfer(const SecretTransfer &) = delete;
    SecretTransfer &operator=(const SecretTransfer &) = delete;

    // False when libgcrypt is older than this code needs (or the exponent
    // given is no use): then nothing is agreed and nothing decrypts.
    bool usable() const;
    // 2 to the private exponent, modulo the prime: kPrimeBytes bytes, most
    // significant first. Empty when not usable().
    QByteArray publicKey() const;
    // Derives the AES key from the service's public key (most significant
    // byte first, of any length). False, and no key, for a key that is not
    // between 2 and the prime less 2, or longer than the prime.
    bool agree(const QByteArray &servicePublicKey);
    // The plain bytes of a value sent with `iv`; nothing when no key is
    // agreed, the IV is not 16 bytes, the value is no whole number of
    // blocks (or none, or more than kMaxValueBytes), or its padding is not
    // PKCS#7's.
    std::optional<WipedBytes> decrypt(const QByteArray &iv, const QByteArray &value) const;

    struct Keys;

private:
    std::unique_ptr<Keys> m_keys;
};

// HKDF-SHA256 without salt and info (RFC 5869), out.size() bytes of at
// most 32; false when libgcrypt fails. The key derivation of the transfer,
// open to known-answer tests.
bool hkdfSha256(const unsigned char *inputKey, std::size_t inputBytes, WipedBytes &out);

} // namespace platform
