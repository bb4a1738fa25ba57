#include "sms/SmsPdu.h"

#include "sms/Text.h"

#include <vector>

namespace sms {
namespace {

// GSM 03.38 default alphabet, index = septet value; 0x1B escapes to the
// extension table.
const char16_t kDefaultAlphabet[128] = {
    u'@', u'£',  u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò',   u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å', u'Δ', u'_', u'Φ',
    u'Γ', u'Λ',  u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', 0xFFFF, u'Æ', u'æ',  u'ß', u'É', u' ',  u'!', u'"', u'#', u'¤', u'%',
    u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.',   u'/', u'0',  u'1', u'2', u'3',  u'4', u'5', u'6', u'7', u'8',
    u'9', u':',  u';', u'<', u'=', u'>', u'?', u'¡', u'A',   u'B', u'C',  u'D', u'E', u'F',  u'G', u'H', u'I', u'J', u'K',
    u'L', u'M',  u'N', u'O', u'P', u'Q', u'R', u'S', u'T',   u'U', u'V',  u'W', u'X', u'Y',  u'Z', u'Ä', u'Ö', u'Ñ', u'Ü',
    u'§', u'¿',  u'a', u'b', u'c', u'd', u'e', u'f', u'g',   u'h', u'i',  u'j', u'k', u'l',  u'm', u'n', u'o', u'p', u'q',
    u'r', u's',  u't', u'u', u'v', u'w', u'x', u'y', u'z',   u'ä', u'ö',  u'ñ', u'ü', u'à',
};

struct Extension
{
    char16_t ch;
    unsigned char septet;
};
const Extension kExtensionTable[] = {
    {u'\f', 0x0A}, {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F},
    {u'[', 0x3C},  {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {u'€', 0x65},
};

// The septets of the text, or nullopt when a character has no GSM form.
std::optional<std::vector<unsigned char>> toSeptets(const std::u16string &text)
{
    std::vector<unsigned char> out;
    for (const char16_t c : text) {
        bool found = false;
        for (int i = 0; i < 128 && !found; ++i) {
            // 0x1B is the escape, not a character: its placeholder must not
            // match a U+FFFF in the text.
            if (i != 0x1B && kDefaultAlphabet[i] == c) {
                out.push_back(static_cast<unsigned char>(i));
                found = true;
            }
        }
        for (const Extension &e : kExtensionTable) {
            if (!found && e.ch == c) {
                out.push_back(0x1B);
                out.push_back(e.septet);
                found = true;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return out;
}

std::string packSeptets(const std::vector<unsigned char> &septets)
{
    std::string out;
    unsigned int buffer = 0;
    int bits = 0;
    for (const unsigned char s : septets) {
        buffer |= static_cast<unsigned int>(s & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            out += static_cast<char>(buffer & 0xFF);
            buffer >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        out += static_cast<char>(buffer & 0xFF);
    return out;
}

std::string semiOctets(const std::u16string &digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int low = digits[i] - u'0';
        const int high = (i + 1 < digits.size()) ? digits[i + 1] - u'0' : 0xF;
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

std::string upperHex(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        out += digits[v >> 4];
        out += digits[v & 0xF];
    }
    return out;
}

// Unicode white space, the ideographic space of Chinese input among it.
bool isBlank(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr unsigned char kFirstOctet = 0x11;     // SMS-SUBMIT, relative validity period
constexpr unsigned char kValidityPeriod = 0xAA; // 4 days
constexpr int kMaxSeptets = 160;
constexpr int kMaxUcs2Units = 70;

} // namespace

std::optional<std::u16string> normalisedNumber(const std::u16string &number)
{
    const std::u16string n = trimmedBy(number, isBlank);
    const bool international = !n.empty() && n[0] == u'+';
    const std::u16string digits = international ? n.substr(1) : n;
    if (digits.empty() || digits.size() > 20)
        return std::nullopt;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return n;
}

std::optional<SubmitPdu> encodeSubmit(const std::u16string &number, const std::u16string &text)
{
    const auto n = normalisedNumber(number);
    if (!n)
        return std::nullopt;
    const bool international = (*n)[0] == u'+';
    const std::u16string digits = international ? n->substr(1) : *n;

    std::string userData;
    unsigned char dcs = 0x00;
    int udl = 0;
    if (const auto septets = toSeptets(text)) {
        if (static_cast<int>(septets->size()) > kMaxSeptets)
            return std::nullopt;
        userData = packSeptets(*septets);
        udl = static_cast<int>(septets->size());
    } else {
        if (text.size() > kMaxUcs2Units)
            return std::nullopt;
        dcs = 0x08;
        for (const char16_t c : text) {
            userData += static_cast<char>(c >> 8);
            userData += static_cast<char>(c & 0xFF);
        }
        udl = static_cast<int>(userData.size());
    }

    std::string tpdu;
    tpdu += static_cast<char>(kFirstOctet);
    tpdu += '\0'; // message reference: the modem sets it
    tpdu += static_cast<char>(digits.size());
    tpdu += static_cast<char>(international ? 0x91 : 0x81);
    tpdu += semiOctets(digits);
    tpdu += '\0'; // protocol identifier
    tpdu += static_cast<char>(dcs);
    tpdu += static_cast<char>(kValidityPeriod);
    tpdu += static_cast<char>(udl);
    tpdu += userData;

    SubmitPdu pdu;
    pdu.hex = "00" + upperHex(tpdu); // "00": the SIM's service centre
    pdu.tpduLength = static_cast<int>(tpdu.size());
    return pdu;
}

} // namespace sms
