// The PDU encoder against a decoder written apart from it: whatever the
// number and text, a PDU comes out exactly when the number is valid and the
// text fits one message, and it decodes back to that number and text.
//
// Input: the number, a NUL byte, then the text in UTF-16 (little-endian,
// so that any code unit, unpaired surrogates included, can be reached).

#include "sms/SmsPdu.h"
#include "tests/fuzz/FuzzInput.h"

#include <optional>

namespace {

// 3GPP TS 23.038: the GSM 7-bit default alphabet and its extension table.
const char16_t kBasic[128] = {
    u'@', u'£',  u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å', u'Δ', u'_', u'Φ',
    u'Γ', u'Λ',  u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', 0,    u'Æ', u'æ',  u'ß', u'É', u' ',  u'!', u'"', u'#', u'¤', u'%',
    u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/', u'0',  u'1', u'2', u'3',  u'4', u'5', u'6', u'7', u'8',
    u'9', u':',  u';', u'<', u'=', u'>', u'?', u'¡', u'A', u'B', u'C',  u'D', u'E', u'F',  u'G', u'H', u'I', u'J', u'K',
    u'L', u'M',  u'N', u'O', u'P', u'Q', u'R', u'S', u'T', u'U', u'V',  u'W', u'X', u'Y',  u'Z', u'Ä', u'Ö', u'Ñ', u'Ü',
    u'§', u'¿',  u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i',  u'j', u'k', u'l',  u'm', u'n', u'o', u'p', u'q',
    u'r', u's',  u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö',  u'ñ', u'ü', u'à',
};

std::optional<char16_t> extension(int septet)
{
    switch (septet) {
    case 0x0A: return u'\f';
    case 0x14: return u'^';
    case 0x28: return u'{';
    case 0x29: return u'}';
    case 0x2F: return u'\\';
    case 0x3C: return u'[';
    case 0x3D: return u'~';
    case 0x3E: return u']';
    case 0x40: return u'|';
    case 0x65: return u'€';
    default: return std::nullopt;
    }
}

// Septets the text takes in the default alphabet; nullopt when a
// character is in neither table.
std::optional<int> septetsFor(const QString &text)
{
    int septets = 0;
    for (const QChar c : text) {
        bool found = false;
        for (int i = 0; i < 128 && !found; ++i)
            found = i != 0x1B && kBasic[i] == c.unicode();
        if (found) {
            ++septets;
            continue;
        }
        for (int i = 0; i < 128 && !found; ++i)
            found = extension(i) == c.unicode();
        if (!found)
            return std::nullopt;
        septets += 2;
    }
    return septets;
}

class Reader
{
public:
    explicit Reader(const QByteArray &hex) : m_octets(QByteArray::fromHex(hex)) {}
    int octet()
    {
        if (m_pos >= m_octets.size())
            fuzz::broken("the PDU ends early");
        return static_cast<unsigned char>(m_octets[m_pos++]);
    }
    qsizetype left() const { return m_octets.size() - m_pos; }

private:
    QByteArray m_octets;
    qsizetype m_pos = 0;
};

struct Decoded
{
    QString number;
    QString text;
    int tpduLength = 0;
};

Decoded decode(const QByteArray &hex)
{
    if (hex.size() % 2 != 0 || QByteArray::fromHex(hex).toHex().toUpper() != hex)
        fuzz::broken("the PDU is not upper-case hexadecimal", QString::fromLatin1(hex));
    Reader r(hex);
    Decoded d;
    if (r.octet() != 0x00)
        fuzz::broken("a service centre other than the SIM's");
    d.tpduLength = static_cast<int>(r.left());
    if ((r.octet() & 0x03) != 0x01)
        fuzz::broken("not an SMS-SUBMIT");
    r.octet(); // message reference
    const int digits = r.octet();
    const int type = r.octet();
    if (type == 0x91)
        d.number = QStringLiteral("+");
    else if (type != 0x81)
        fuzz::broken("an unexpected type of number", QString::number(type, 16));
    for (int i = 0; i < (digits + 1) / 2; ++i) {
        const int o = r.octet();
        d.number += QChar(u'0' + (o & 0x0F));
        if (2 * i + 1 < digits)
            d.number += QChar(u'0' + (o >> 4));
        else if ((o >> 4) != 0x0F)
            fuzz::broken("an odd number not padded with F");
    }
    if (r.octet() != 0x00)
        fuzz::broken("a protocol identifier other than 0");
    const int scheme = r.octet();
    r.octet(); // validity period
    const int length = r.octet();
    if (scheme == 0x08) {
        if (length % 2 != 0 || r.left() != length)
            fuzz::broken("a UCS2 length that does not match the data");
        for (int i = 0; i < length / 2; ++i) {
            const int high = r.octet();
            d.text += QChar(static_cast<char16_t>(high << 8 | r.octet()));
        }
    } else if (scheme == 0x00) {
        if (r.left() != (length * 7 + 7) / 8)
            fuzz::broken("a septet count that does not match the data");
        QByteArray data;
        while (r.left() > 0)
            data += static_cast<char>(r.octet());
        bool escaped = false;
        for (int i = 0; i < length; ++i) {
            const int bit = i * 7;
            int v = static_cast<unsigned char>(data[bit / 8]) >> (bit % 8);
            if (bit % 8 > 1)
                v |= static_cast<unsigned char>(data[bit / 8 + 1]) << (8 - bit % 8);
            v &= 0x7F;
            if (escaped) {
                const auto c = extension(v);
                if (!c)
                    fuzz::broken("an escape to nothing");
                d.text += QChar(*c);
                escaped = false;
            } else if (v == 0x1B) {
                escaped = true;
            } else {
                d.text += QChar(kBasic[v]);
            }
        }
        if (escaped)
            fuzz::broken("the text ends in an escape");
    } else {
        fuzz::broken("an unexpected data coding scheme", QString::number(scheme, 16));
    }
    if (r.left() != 0)
        fuzz::broken("octets after the user data");
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QString number = QString::fromLatin1(nul < 0 ? input : input.left(nul));
    const QByteArray units = nul < 0 ? QByteArray() : input.mid(nul + 1);
    QString text;
    for (qsizetype i = 0; i + 1 < units.size(); i += 2)
        text +=
            QChar(static_cast<char16_t>(static_cast<unsigned char>(units[i]) | static_cast<unsigned char>(units[i + 1]) << 8));

    const auto normalised = sms::normalisedNumber(number.toStdU16String());
    const auto septets = septetsFor(text);
    const bool fits = septets ? *septets <= 160 : text.size() <= 70;
    const auto pdu = sms::encodeSubmit(number.toStdU16String(), text.toStdU16String());
    if (pdu.has_value() != (normalised.has_value() && fits))
        fuzz::broken(pdu ? "a PDU for a bad number or a text too long" : "no PDU for a good number and text", number);
    if (!pdu)
        return 0;
    const Decoded decoded = decode(QByteArray::fromStdString(pdu->hex));
    if (decoded.number != QString::fromStdU16String(*normalised))
        fuzz::broken("the number came back as", decoded.number);
    if (decoded.text != text)
        fuzz::broken("the text came back different");
    if (decoded.tpduLength != pdu->tpduLength)
        fuzz::broken("the TPDU length is wrong");
    return 0;
}
