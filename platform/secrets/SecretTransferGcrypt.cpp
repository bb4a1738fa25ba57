#include "platform/secrets/SecretTransfer.h"

#include <cstring>
#include <gcrypt.h>
#include <string.h>

namespace platform {

WipedBytes::WipedBytes(WipedBytes &&other) noexcept : m_bytes(std::move(other.m_bytes))
{
    other.m_bytes.clear();
}

WipedBytes &WipedBytes::operator=(WipedBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::move(other.m_bytes);
        other.m_bytes.clear();
    }
    return *this;
}

void WipedBytes::shrink(std::size_t size)
{
    if (size >= m_bytes.size())
        return;
    explicit_bzero(m_bytes.data() + size, m_bytes.size() - size);
    m_bytes.resize(size);
}

void WipedBytes::wipe()
{
    if (!m_bytes.empty())
        explicit_bzero(m_bytes.data(), m_bytes.size());
}

namespace {

// RFC 2409, 6.2: 2^1024 - 2^960 - 1 + 2^64 * { [2^894 pi] + 129093 }.
constexpr const char kPrimeHex[] = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
                                   "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                                   "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
                                   "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                                   "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
                                   "FFFFFFFFFFFFFFFF";
constexpr unsigned long kGenerator = 2;
// The private exponent's size: well over twice the strength that the group
// offers (about 80 bits). Each of the two exponentiations costs some 0.2 ms
// so, against 1 ms with an exponent as long as the prime.
constexpr unsigned kExponentBits = 256;
constexpr std::size_t kHashBytes = 32;

bool libraryReady()
{
    static const bool ready = [] {
        // From 1.8 on, libgcrypt wipes a big number's memory as it frees it,
        // in secure memory or not.
        if (!gcry_check_version("1.8.0"))
            return false;
        // Whoever uses libgcrypt first in a process sets it up. QtKeychain's
        // libsecret, loaded later, finds it set up and keeps to it: with
        // secure memory off, as libsystemd sets it up in the programs that
        // it serves. The secrets here are wiped all the same.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return ready;
}

// A big number, released (and so wiped) when it goes.
class Number
{
public:
    Number() = default;
    ~Number() { gcry_mpi_release(m_value); }
    Number(const Number &) = delete;
    Number &operator=(const Number &) = delete;

    gcry_mpi_t get() const { return m_value; }
    gcry_mpi_t *out()
    {
        gcry_mpi_release(m_value);
        m_value = nullptr;
        return &m_value;
    }
    void make() { *out() = gcry_mpi_new(0); }

private:
    gcry_mpi_t m_value = nullptr;
};

bool scanUnsigned(Number &number, const void *bytes, std::size_t size)
{
    return gcry_mpi_scan(number.out(), GCRYMPI_FMT_USG, bytes, size, nullptr) == 0;
}

// `value`, at most `size` bytes long, into all of out[0..size), zeros
// first.
bool printPadded(gcry_mpi_t value, unsigned char *out, std::size_t size)
{
    std::size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, out, size, &written, value) != 0 || written > size)
        return false;
    std::memmove(out + (size - written), out, written);
    std::memset(out, 0, size - written);
    return true;
}

// True for 2 <= value <= prime - 2.
bool withinGroup(gcry_mpi_t value, gcry_mpi_t prime)
{
    Number upper;
    upper.make();
    gcry_mpi_sub_ui(upper.get(), prime, 1);
    return gcry_mpi_cmp_ui(value, 1) > 0 && gcry_mpi_cmp(value, upper.get()) < 0;
}

// HMAC-SHA256 of `data` under `key`, into out[0..32).
bool hmacSha256(const unsigned char *key, std::size_t keyBytes, const unsigned char *data, std::size_t dataBytes,
                unsigned char *out)
{
    gcry_mac_hd_t mac = nullptr;
    if (gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA256, 0, nullptr) != 0)
        return false;
    std::size_t length = kHashBytes;
    const bool done = gcry_mac_setkey(mac, key, keyBytes) == 0 && gcry_mac_write(mac, data, dataBytes) == 0
        && gcry_mac_read(mac, out, &length) == 0 && length == kHashBytes;
    gcry_mac_close(mac); // wipes the key schedule
    return done;
}

} // namespace

bool hkdfSha256(const unsigned char *inputKey, std::size_t inputBytes, WipedBytes &out)
{
    if (!libraryReady() || out.size() > kHashBytes)
        return false;
    // Extract: no salt is a salt of 32 zero bytes. Expand: one block, T(1)
    // = HMAC(PRK, info | 0x01), with no info.
    const unsigned char noSalt[kHashBytes] = {};
    WipedBytes pseudorandomKey(kHashBytes);
    WipedBytes block(kHashBytes);
    const unsigned char counter = 0x01;
    if (!hmacSha256(noSalt, sizeof noSalt, inputKey, inputBytes, pseudorandomKey.data())
        || !hmacSha256(pseudorandomKey.data(), pseudorandomKey.size(), &counter, 1, block.data()))
        return false;
    std::memcpy(out.data(), block.data(), out.size());
    return true;
}

struct SecretTransfer::Keys
{
    bool usable = false;
    Number prime;
    Number exponent;
    Number ownPublic;
    WipedBytes aesKey; // empty until agreed

    void start()
    {
        if (gcry_mpi_scan(prime.out(), GCRYMPI_FMT_HEX, kPrimeHex, 0, nullptr) != 0 || !withinGroup(exponent.get(), prime.get()))
            return;
        Number generator;
        *generator.out() = gcry_mpi_set_ui(nullptr, kGenerator);
        ownPublic.make();
        gcry_mpi_powm(ownPublic.get(), generator.get(), exponent.get(), prime.get());
        usable = true;
    }
};

SecretTransfer::SecretTransfer() : m_keys(std::make_unique<Keys>())
{
    if (!libraryReady())
        return;
    m_keys->exponent.make();
    gcry_mpi_randomize(m_keys->exponent.get(), kExponentBits, GCRY_STRONG_RANDOM);
    gcry_mpi_set_bit(m_keys->exponent.get(), kExponentBits - 1); // never 0 or 1
    m_keys->start();
}

SecretTransfer::SecretTransfer(const QByteArray &privateExponent) : m_keys(std::make_unique<Keys>())
{
    if (!libraryReady() || !scanUnsigned(m_keys->exponent, privateExponent.constData(), privateExponent.size()))
        return;
    m_keys->start();
}

SecretTransfer::~SecretTransfer() = default;

bool SecretTransfer::usable() const
{
    return m_keys->usable;
}

QByteArray SecretTransfer::publicKey() const
{
    if (!usable())
        return {};
    QByteArray key(static_cast<qsizetype>(kPrimeBytes), '\0');
    if (!printPadded(m_keys->ownPublic.get(), reinterpret_cast<unsigned char *>(key.data()), kPrimeBytes))
        return {};
    return key;
}

bool SecretTransfer::agree(const QByteArray &servicePublicKey)
{
    m_keys->aesKey = WipedBytes();
    // Leading zeros are allowed: the key is an integer of any length.
    qsizetype leadingZeros = 0;
    while (leadingZeros < servicePublicKey.size() && servicePublicKey.at(leadingZeros) == '\0')
        ++leadingZeros;
    const std::size_t significant = static_cast<std::size_t>(servicePublicKey.size() - leadingZeros);
    Number theirs;
    if (!usable() || significant == 0 || significant > kPrimeBytes
        || !scanUnsigned(theirs, servicePublicKey.constData() + leadingZeros, significant)
        || !withinGroup(theirs.get(), m_keys->prime.get()))
        return false;
    Number shared;
    shared.make();
    gcry_mpi_powm(shared.get(), theirs.get(), m_keys->exponent.get(), m_keys->prime.get());
    WipedBytes sharedBytes(kPrimeBytes);
    WipedBytes key(kKeyBytes);
    if (!printPadded(shared.get(), sharedBytes.data(), sharedBytes.size())
        || !hkdfSha256(sharedBytes.data(), sharedBytes.size(), key))
        return false;
    m_keys->aesKey = std::move(key);
    return true;
}

std::optional<WipedBytes> SecretTransfer::decrypt(const QByteArray &iv, const QByteArray &value) const
{
    const auto size = static_cast<std::size_t>(value.size());
    if (m_keys->aesKey.size() != kKeyBytes || static_cast<std::size_t>(iv.size()) != kBlockBytes || size == 0
        || size % kBlockBytes != 0 || size > kMaxValueBytes)
        return std::nullopt;
    gcry_cipher_hd_t cipher = nullptr;
    if (gcry_cipher_open(&cipher, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0) != 0)
        return std::nullopt;
    WipedBytes plain(size);
    const bool decrypted = gcry_cipher_setkey(cipher, m_keys->aesKey.data(), m_keys->aesKey.size()) == 0
        && gcry_cipher_setiv(cipher, iv.constData(), kBlockBytes) == 0
        && gcry_cipher_decrypt(cipher, plain.data(), plain.size(), value.constData(), size) == 0;
    gcry_cipher_close(cipher); // wipes the key schedule
    if (!decrypted)
        return std::nullopt;
    // PKCS#7: the last n bytes (1 to 16) are each n.
    const unsigned char padding = plain.data()[size - 1];
    if (padding == 0 || padding > kBlockBytes)
        return std::nullopt;
    for (std::size_t i = size - padding; i < size; ++i) {
        if (plain.data()[i] != padding)
            return std::nullopt;
    }
    plain.shrink(size - padding);
    return plain;
}

} // namespace platform
