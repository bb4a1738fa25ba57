// A secret's value from the Secret Service's encrypted session, decrypted
// under the key of the known agreement of tests/tst_secrettransfer.cpp.
// Whatever arrives, it decrypts exactly when it is whole AES blocks under a
// 16-byte IV whose last block ends in PKCS#7 padding (checked here with the
// cipher alone), and what comes out, padded and encrypted again, is the
// value that arrived.
//
// Input: the IV's length (the first byte, modulo 32), the IV, then the value.

#include "platform/secrets/SecretTransfer.h"
#include "tests/fuzz/FuzzInput.h"

#include <gcrypt.h>

namespace {

// From tests/fixtures/make-secret-transfer-vectors.py.
const char kClientExponent[] = "9b1f3c5d7e092a4b6c8d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d";
const char kServicePublic[] =
    "8d12737952a80c0af14c5c0ac33460d2640217322bf9fa3fda31f45ce58c43389d98aba8f5908c092113884b18e5145fd9f9c20882297809adaf19"
    "30899ca1e8bc3f4e78dcf63643733de69c348845a014fc0bbf873794c6aaa6047e15bb64bde93dda09350352f4319d996e13b30cda1521bdc3aaf5"
    "a738ee16a8e849cb06fa";
const char kAesKey[] = "6475b4c7f08449a031953eea0bd43b71";

QByteArray cbc(bool encrypt, const QByteArray &iv, const QByteArray &in)
{
    const QByteArray key = QByteArray::fromHex(kAesKey);
    gcry_cipher_hd_t cipher = nullptr;
    if (gcry_cipher_open(&cipher, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0) != 0)
        fuzz::broken("libgcrypt has no AES-128-CBC");
    QByteArray out(in.size(), '\0');
    gcry_cipher_setkey(cipher, key.constData(), key.size());
    gcry_cipher_setiv(cipher, iv.constData(), iv.size());
    const gcry_error_t failed = encrypt ? gcry_cipher_encrypt(cipher, out.data(), out.size(), in.constData(), in.size())
                                        : gcry_cipher_decrypt(cipher, out.data(), out.size(), in.constData(), in.size());
    gcry_cipher_close(cipher);
    if (failed)
        fuzz::broken("AES-128-CBC failed on whole blocks");
    return out;
}

bool paddedRight(const QByteArray &plain)
{
    const int padding = static_cast<unsigned char>(plain.back());
    if (padding < 1 || padding > 16)
        return false;
    for (int i = 1; i <= padding; ++i) {
        if (static_cast<unsigned char>(plain.at(plain.size() - i)) != padding)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    if (input.isEmpty())
        return 0;
    const int ivLength = static_cast<unsigned char>(input.at(0)) % 32;
    const QByteArray iv = input.mid(1, ivLength);
    const QByteArray value = input.mid(1 + ivLength);

    static platform::SecretTransfer transfer(QByteArray::fromHex(kClientExponent));
    static const bool agreed = transfer.agree(QByteArray::fromHex(kServicePublic));
    if (!agreed)
        fuzz::broken("the known agreement failed");
    const std::optional<platform::WipedBytes> plain = transfer.decrypt(iv, value);

    const bool wellFormed = iv.size() == 16 && !value.isEmpty() && value.size() % 16 == 0
        && value.size() <= static_cast<qsizetype>(platform::SecretTransfer::kMaxValueBytes);
    const bool expected = wellFormed && paddedRight(cbc(false, iv, value));
    if (plain.has_value() != expected)
        fuzz::broken(expected ? "a well padded value was refused" : "a value was taken that is not well padded");
    if (!plain)
        return 0;
    QByteArray again(reinterpret_cast<const char *>(plain->data()), static_cast<qsizetype>(plain->size()));
    const int padding = 16 - static_cast<int>(again.size() % 16);
    again.append(padding, static_cast<char>(padding));
    if (cbc(true, iv, again) != value)
        fuzz::broken("the bytes taken do not encrypt back to the value");
    return 0;
}
