#include "platform/secrets/SecretTransfer.h"

#include <QtTest>

// The Secret Service's encrypted transfer against answers computed apart
// from this code: the vectors below are the output of
// tests/fixtures/make-secret-transfer-vectors.py (Python's integers and
// its `cryptography` module), the key derivation also against RFC 5869.
namespace {

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

const char kClientExponent[] = "9b1f3c5d7e092a4b6c8d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d";
const char kClientPublic[] =
    "4200731d3f1adc07294382c634cba73089e886504da67f6933d56a2506ef16973211ea49e81582de761e6652cc5a35633b39b747877d2e27f4c353"
    "6c3a3bccba7b27cad97c2d7e72bfde2067a8bfdc4d600e85f568079dc47b6a0086ec81b20c92f2dd47e746169dcdad4f3481ed3c33cc770c4e2360"
    "c7bce9c3f671eb9fc1e9";
const char kServicePublic[] =
    "8d12737952a80c0af14c5c0ac33460d2640217322bf9fa3fda31f45ce58c43389d98aba8f5908c092113884b18e5145fd9f9c20882297809adaf19"
    "30899ca1e8bc3f4e78dcf63643733de69c348845a014fc0bbf873794c6aaa6047e15bb64bde93dda09350352f4319d996e13b30cda1521bdc3aaf5"
    "a738ee16a8e849cb06fa";
// Its shared secret with the client begins with a zero byte.
const char kZeroLedPublic[] =
    "ca6bb91afb96ec153b4c220b06108ebde1ce302965913a0dbeabcbceb2c7e972d36b261e2b1a76e72d13f1962bb464019b4422aeff22baf3281a4e"
    "a4ae7743aab3f18bdd797300f279aa3f18c74e68c76aa65648438962f1db7f8b6bdab3847b73e30f3a0a6ae9e99612752245dc41a470829d96a46f"
    "b61de30346879679facb";
const char kIv[] = "000102030405060708090a0b0c0d0e0f";
// The prime of the group, and its neighbours.
const char kPrime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A"
    "6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE6"
    "5381FFFFFFFFFFFFFFFF";

QByteArray primePlus(int difference)
{
    QByteArray bytes = hex(kPrime);
    // The prime ends in 64 one bits: a small difference changes its last byte only.
    bytes[bytes.size() - 1] = static_cast<char>(0xff + difference);
    return bytes;
}

QByteArray bytesOf(const platform::WipedBytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

class TestSecretTransfer : public QObject
{
    Q_OBJECT

private slots:
    // RFC 5869, A.3: SHA-256 with no salt and no info (of the 42 bytes
    // there, the first 16 and 32 bytes).
    void keyDerivationKnownAnswer_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("AES-128 key") << 16 << hex("8da4e775a563c18f715f802a063c5a31");
        QTest::newRow("one whole block") << 32 << hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
    }
    void keyDerivationKnownAnswer()
    {
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        const QByteArray input(22, '\x0b');
        platform::WipedBytes out(static_cast<std::size_t>(length));
        QVERIFY(platform::hkdfSha256(reinterpret_cast<const unsigned char *>(input.constData()), input.size(), out));
        QCOMPARE(bytesOf(out), expected);
        platform::WipedBytes tooLong(33);
        QVERIFY(!platform::hkdfSha256(reinterpret_cast<const unsigned char *>(input.constData()), input.size(), tooLong));
    }

    void publicKeyKnownAnswer()
    {
        const platform::SecretTransfer transfer(hex(kClientExponent));
        QVERIFY(transfer.usable());
        QCOMPARE(transfer.publicKey(), hex(kClientPublic));
    }

    // A fresh exponent each time, and a public key in the group, as long as
    // the prime.
    void freshKeys()
    {
        const platform::SecretTransfer first;
        const platform::SecretTransfer second;
        QVERIFY(first.usable() && second.usable());
        QCOMPARE(first.publicKey().size(), 128);
        QVERIFY(first.publicKey() != second.publicKey());
        platform::SecretTransfer third;
        QVERIFY(third.agree(second.publicKey()));
    }

    void decryptKnownAnswer_data()
    {
        QTest::addColumn<QByteArray>("servicePublic");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("decrypts");
        QTest::addColumn<QByteArray>("plain");
        const QByteArray service = hex(kServicePublic);
        const QByteArray iv = hex(kIv);
        QTest::newRow("Chinese text") << service << iv << hex("b103899a5fe36dd10cbee177f6eed951") << true
                                      << QStringLiteral("密码 p@ss ✓").toUtf8();
        QTest::newRow("empty text") << service << iv << hex("1e95793ffdce745c21965af60500229d") << true << QByteArray();
        QTest::newRow("a whole block, and a block of padding")
            << service << iv << hex("2f20bb25fc02e3674493cccbaac6f6f6316c7dddd9490c4a0a48cc20a1d53242") << true
            << QByteArray("0123456789abcdef");
        QTest::newRow("a NUL inside: all bytes")
            << service << iv << hex("cb657d34c7f8f72d88d0d880a40462c9") << true << QByteArray("abc\0def", 7);
        // RFC 2631: the shared secret keeps its leading zero byte.
        QTest::newRow("shared secret with a leading zero")
            << hex(kZeroLedPublic) << iv << hex("a7c534584f9b7988bdb9f2252f6d9b9a4046afb869945f09098d8f5517f3518e") << true
            << QStringLiteral("零 leading zero").toUtf8();
        QTest::newRow("service key with leading zeros")
            << QByteArray(5, '\0') + service << iv << hex("1e95793ffdce745c21965af60500229d") << true << QByteArray();
        QTest::newRow("padding byte 0") << service << iv << hex("ef6cefe76b3d3e6d50c2f9d7c9e3272c") << false << QByteArray();
        QTest::newRow("padding byte 17") << service << iv << hex("67118938f5530bf3958df063bde5e585") << false << QByteArray();
        QTest::newRow("padding bytes that differ")
            << service << iv << hex("cb61ddee7153bfa15f59dc4036f6da82") << false << QByteArray();
        QTest::newRow("another key's value")
            << hex(kZeroLedPublic) << iv << hex("b103899a5fe36dd10cbee177f6eed951") << false << QByteArray();
        QTest::newRow("no whole block") << service << iv << hex("b103899a5fe36dd10cbee177f6eed9") << false << QByteArray();
        QTest::newRow("no value") << service << iv << QByteArray() << false << QByteArray();
        QTest::newRow("IV of 15 bytes") << service << iv.left(15) << hex("b103899a5fe36dd10cbee177f6eed951") << false
                                        << QByteArray();
        QTest::newRow("value over the cap") << service << iv << QByteArray(64 * 1024 + 16, 'x') << false << QByteArray();
    }
    void decryptKnownAnswer()
    {
        QFETCH(QByteArray, servicePublic);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, value);
        QFETCH(bool, decrypts);
        QFETCH(QByteArray, plain);
        platform::SecretTransfer transfer(hex(kClientExponent));
        QVERIFY(transfer.agree(servicePublic));
        const std::optional<platform::WipedBytes> out = transfer.decrypt(iv, value);
        QCOMPARE(out.has_value(), decrypts);
        if (out)
            QCOMPARE(bytesOf(*out), plain);
    }

    // A service key outside 2 .. prime - 2 gives away the shared secret (1,
    // or the prime less 1) or is no number of the group: refused, and
    // nothing decrypts after it.
    void serviceKeyOutsideTheGroupIsRefused_data()
    {
        QTest::addColumn<QByteArray>("servicePublic");
        QTest::addColumn<bool>("agreed");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("zeros") << QByteArray(128, '\0') << false;
        QTest::newRow("1") << hex("01") << false;
        QTest::newRow("2") << hex("02") << true;
        QTest::newRow("prime - 2") << primePlus(-2) << true;
        QTest::newRow("prime - 1") << primePlus(-1) << false;
        QTest::newRow("prime") << hex(kPrime) << false;
        QTest::newRow("longer than the prime") << QByteArray(129, '\x01') << false;
    }
    void serviceKeyOutsideTheGroupIsRefused()
    {
        QFETCH(QByteArray, servicePublic);
        QFETCH(bool, agreed);
        platform::SecretTransfer transfer(hex(kClientExponent));
        QVERIFY(transfer.agree(hex(kServicePublic)));
        QCOMPARE(transfer.agree(servicePublic), agreed);
        if (!agreed)
            QVERIFY(!transfer.decrypt(hex(kIv), hex("1e95793ffdce745c21965af60500229d")));
    }

    // An exponent that is no use (0 or 1 give their key away) makes a
    // transfer that agrees on nothing.
    void unusableExponent_data()
    {
        QTest::addColumn<QByteArray>("exponent");
        QTest::newRow("0") << hex("00");
        QTest::newRow("1") << hex("01");
        QTest::newRow("the prime") << hex(kPrime);
    }
    void unusableExponent()
    {
        QFETCH(QByteArray, exponent);
        platform::SecretTransfer transfer(exponent);
        QVERIFY(!transfer.usable());
        QVERIFY(transfer.publicKey().isEmpty());
        QVERIFY(!transfer.agree(hex(kServicePublic)));
    }
};

QTEST_GUILESS_MAIN(TestSecretTransfer)
#include "tst_secrettransfer.moc"
