/*
 * Turns a number and a text into the hexadecimal PDU of one outgoing message, and a PDU a modem
 * received back into a message or a status report. Sending normalises the number, tries the 7-bit
 * alphabet before UCS2, then appends the TPDU's octets in wire order. Receiving wraps the bytes in
 * an Octets cursor that the field readers share, so they must be called in the order the fields
 * stand in the PDU. Those readers throw on bad input, and decodeReceived turns the exception into
 * an Unreadable result. Both directions use the same two alphabet tables.
 */
#include "sms/SmsPdu.h"

#include "sms/Text.h"

#include <cstdio>
#include <stdexcept>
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

// A character sent as two septets, the escape 0x1B and then this one. It therefore counts twice
// towards the 160 of a message.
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
    // The position in the default table is the septet itself, so "@" gives 0. One unmatched
    // character gives up the whole text, because a message has a single alphabet.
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

// Packs 7-bit values without gaps, the first in the lowest bits. "he" is 0x68, 0x65: the buffer
// becomes 0x32E8, 0xE8 goes out, and the 6 bits left over form a last octet 0x32 padded with
// zeros. 160 septets fill exactly 140 octets. At most 7 bits wait between rounds, so the buffer
// cannot overflow.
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

// Two digits to an octet, the first in the low half; an odd count is filled up with 0xF. "123"
// gives 0x21 0xF3. Expects nothing but digits, so the "+" must be off already.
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
        // Through unsigned char, since a plain char may be negative and would index before the
        // table.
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

constexpr unsigned char kFirstOctet = 0x11;          // SMS-SUBMIT, relative validity period
constexpr unsigned char kStatusReportRequest = 0x20; // TP-SRR
constexpr unsigned char kValidityPeriod = 0xAA;      // 4 days
constexpr int kMaxSeptets = 160;
// Counted in UTF-16 units of two octets, 140 in all; a character outside the BMP takes two of
// them.
constexpr int kMaxUcs2Units = 70;

} // namespace

std::optional<std::u16string> normalisedNumber(const std::u16string &number)
{
    const std::u16string n = trimmedBy(number, isBlank);
    const bool international = !n.empty() && n[0] == u'+';
    // The "+" does not count towards the 20 digits. The result keeps it, and encodeSubmit reads
    // the type of number from it.
    const std::u16string digits = international ? n.substr(1) : n;
    if (digits.empty() || digits.size() > 20)
        return std::nullopt;
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return n;
}

std::optional<SubmitPdu> encodeSubmit(const std::u16string &number, const std::u16string &text, bool requestReport)
{
    const auto n = normalisedNumber(number);
    if (!n)
        return std::nullopt;
    // Indexing is in range: a normalised number has at least one digit.
    const bool international = (*n)[0] == u'+';
    const std::u16string digits = international ? n->substr(1) : *n;

    std::string userData;
    unsigned char dcs = 0x00;
    // The length field counts septets for the 7-bit alphabet but octets for UCS2: "hi" gives 2
    // there, two Chinese characters give 4.
    int udl = 0;
    if (const auto septets = toSeptets(text)) {
        // Too long in 7-bit ends the attempt instead of trying UCS2, which holds fewer characters
        // still. 81 euro signs are 162 septets and are refused.
        if (static_cast<int>(septets->size()) > kMaxSeptets)
            return std::nullopt;
        userData = packSeptets(*septets);
        udl = static_cast<int>(septets->size());
    } else {
        if (text.size() > kMaxUcs2Units)
            return std::nullopt;
        dcs = 0x08;
        for (const char16_t c : text) {
            // UCS2 goes high octet first, whatever the byte order of the machine.
            userData += static_cast<char>(c >> 8);
            userData += static_cast<char>(c & 0xFF);
        }
        udl = static_cast<int>(userData.size());
    }

    // The order of these octets is the wire format, and the receiver finds each field by its place
    // alone. The validity period stands here because the first octet announces a relative one;
    // changing one means changing the other.
    std::string tpdu;
    tpdu += static_cast<char>(requestReport ? kFirstOctet | kStatusReportRequest : kFirstOctet);
    tpdu += '\0'; // message reference: the modem sets it
    // Digits, not octets, and without the "+": 11 digits are announced as 11 though they fill 6
    // octets.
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
    // Leaves out the service centre's "00". 11 digits and "hi" make 14 octets of fields and 2 of
    // text: length 16, while hex has 34 characters.
    pdu.tpduLength = static_cast<int>(tpdu.size());
    return pdu;
}

namespace {

// Octets of a PDU in hexadecimal, read front to back; every read past the
// end fails the decoding.
class Octets
{
public:
    explicit Octets(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}
    bool has(std::size_t count) const { return m_at + count <= m_bytes.size(); }
    unsigned char take()
    {
        if (!has(1))
            throw std::out_of_range("cut short");
        return m_bytes[m_at++];
    }
    // Checks before it moves, so a failed read leaves the position as it was. A count of 0 gives
    // an empty vector.
    std::vector<unsigned char> take(std::size_t count)
    {
        if (!has(count))
            throw std::out_of_range("cut short");
        std::vector<unsigned char> out(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                                       m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + count));
        m_at += count;
        return out;
    }
    std::size_t left() const { return m_bytes.size() - m_at; }

private:
    std::vector<unsigned char> m_bytes;
    // Never beyond the size of m_bytes, which keeps the subtraction in left() from wrapping
    // around.
    std::size_t m_at = 0;
};

constexpr std::size_t kMaxReceivedOctets = 200;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// An empty string passes as no octets; decodeReceived then fails at its first read. The size is
// checked before anything is allocated.
std::optional<std::vector<unsigned char>> fromHex(const std::string &hex)
{
    if (hex.size() % 2 != 0 || hex.size() / 2 > kMaxReceivedOctets)
        return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return out;
}

// Undoes packSeptets. The count is needed because padding can look like a character: 7 septets lie
// in 7 octets, whose 56 bits would give an eighth septet 0, an "@". The count must suit the
// octets, as the buffer is no longer drained once it is reached. Too few octets give fewer
// septets.
std::vector<unsigned char> unpackSeptets(const std::vector<unsigned char> &octets, std::size_t count)
{
    std::vector<unsigned char> septets;
    unsigned int buffer = 0;
    int bits = 0;
    for (const unsigned char o : octets) {
        buffer |= static_cast<unsigned int>(o) << bits;
        bits += 8;
        while (bits >= 7 && septets.size() < count) {
            septets.push_back(static_cast<unsigned char>(buffer & 0x7F));
            buffer >>= 7;
            bits -= 7;
        }
    }
    return septets;
}

// Starts at `from`, which lets the caller skip a header; a start past the end gives an empty text.
// An escape followed by an unknown septet becomes "?", and an escape at the very end is dropped.
// The septets must be below 128, as unpackSeptets leaves them, since they index the table.
std::u16string fromSeptets(const std::vector<unsigned char> &septets, std::size_t from)
{
    std::u16string out;
    bool escaped = false;
    for (std::size_t i = from; i < septets.size(); ++i) {
        const unsigned char s = septets[i];
        if (escaped) {
            escaped = false;
            char16_t ch = u'?';
            for (const Extension &e : kExtensionTable) {
                if (e.septet == s)
                    ch = e.ch;
            }
            out += ch;
        } else if (s == 0x1B) {
            escaped = true;
        } else {
            out += kDefaultAlphabet[s];
        }
    }
    return out;
}

// An address field (TP-OA, TP-RA): its length in digits, its type, its
// semi-octets; an alphanumeric one in GSM 7-bit.
std::u16string address(Octets &o)
{
    // For an alphanumeric sender too this counts semi-octets. 7 letters are 49 bits, announced as
    // 13 and held in 7 octets; 13 * 4 / 7 gives the 7 letters back.
    const int digits = o.take();
    const unsigned char type = o.take();
    if (digits > 20)
        throw std::out_of_range("address too long");
    const std::vector<unsigned char> field = o.take(static_cast<std::size_t>((digits + 1) / 2));
    if ((type & 0x70) == 0x50) // alphanumeric
        return fromSeptets(unpackSeptets(field, static_cast<std::size_t>(digits * 4 / 7)), 0);
    std::u16string out = (type & 0x70) == 0x10 ? u"+" : u"";
    // Stops at the announced count, so the 0xF that fills up an odd number is not read as a digit.
    for (int i = 0; i < digits; ++i) {
        const int nibble =
            (i % 2 == 0) ? (field[static_cast<std::size_t>(i / 2)] & 0x0F) : (field[static_cast<std::size_t>(i / 2)] >> 4);
        if (nibble > 9)
            throw std::out_of_range("not a digit");
        out += static_cast<char16_t>(u'0' + nibble);
    }
    return out;
}

int bcd(unsigned char octet)
{
    // Semi-octets, the low one first; each a decimal digit.
    if ((octet & 0x0F) > 9 || (octet >> 4) > 9)
        throw std::out_of_range("not a time");
    return (octet & 0x0F) * 10 + (octet >> 4);
}

// Takes seven octets with swapped digits, 0x21 being 12. A value out of range throws, and the
// whole PDU becomes Unreadable.
NetworkTime timeStamp(Octets &o)
{
    const std::vector<unsigned char> t = o.take(7);
    NetworkTime time;
    time.year = 2000 + bcd(t[0]);
    time.month = bcd(t[1]);
    time.day = bcd(t[2]);
    time.hour = bcd(t[3]);
    time.minute = bcd(t[4]);
    time.second = bcd(t[5]);
    // The zone: quarters in semi-octets, bit 3 of the first the sign.
    if ((t[6] >> 4) > 9)
        throw std::out_of_range("not a time");
    // The sign bit is masked off the tens. 0x23 is 3 tens and 2, so 32 quarters or +08:00; 0x0A is
    // 2 tens with the sign set, so -20 or -05:00.
    const int quarters = (t[6] & 0x07) * 10 + (t[6] >> 4);
    time.quarters = (t[6] & 0x08) ? -quarters : quarters;
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 || time.minute > 59
        || time.second > 59 || quarters > 56)
        throw std::out_of_range("not a time");
    return time;
}

// The reads follow the order on the wire. The user data can be cut out only after the alphabet is
// known, because its length is in septets or octets accordingly.
Deliver deliverOf(Octets &o, unsigned char first)
{
    Deliver d;
    d.sender = address(o);
    o.take(); // TP-PID
    const unsigned char dcs = o.take();
    d.sent = timeStamp(o);
    const int udl = o.take();
    const bool header = first & 0x40;
    // The alphabet (TS 23.038 4): general data coding, and the message
    // waiting groups that name one.
    int alphabet = 0;
    // 0 is GSM 7-bit, 1 is 8-bit data, 2 is UCS2. A coding of 0x08 gives 2, and 0xF5 gives 1.
    if ((dcs & 0xC0) == 0x00)
        alphabet = (dcs >> 2) & 0x03;
    else if ((dcs & 0xF0) == 0xF0)
        alphabet = (dcs & 0x04) ? 1 : 0;
    else if ((dcs & 0xF0) == 0xE0)
        alphabet = 2;
    if (alphabet == 3)
        throw std::out_of_range("reserved alphabet");
    // Septets are rounded up to whole octets: 160 give 1127 / 8 = 140, the most that is accepted.
    const std::size_t octets = alphabet == 0 ? static_cast<std::size_t>((udl * 7 + 7) / 8) : static_cast<std::size_t>(udl);
    if (octets > 140 || o.left() < octets)
        throw std::out_of_range("user data cut short");
    const std::vector<unsigned char> ud = o.take(octets);
    std::size_t headerOctets = 0;
    if (header) {
        if (ud.empty() || ud[0] + 1u > ud.size())
            throw std::out_of_range("header cut short");
        // The first octet counts the header without itself. The check above keeps every index
        // below headerOctets inside the user data.
        headerOctets = ud[0] + 1u;
        // Information elements: 00 (8-bit reference) and 08 (16-bit).
        for (std::size_t i = 1; i + 1 < headerOctets;) {
            // Each element is an id, a length and its data; unknown ones are stepped over. With 05
            // 00 03 2A 02 01 the header has 6 octets, and the element says reference 42, 2 parts,
            // part 1.
            const unsigned char id = ud[i];
            const std::size_t length = ud[i + 1];
            if (i + 2 + length > headerOctets)
                throw std::out_of_range("header element cut short");
            if (id == 0x00 && length == 3) {
                d.concatReference = ud[i + 2];
                d.parts = ud[i + 3];
                d.part = ud[i + 4];
            } else if (id == 0x08 && length == 4) {
                d.concatReference = ud[i + 2] << 8 | ud[i + 3];
                d.parts = ud[i + 4];
                d.part = ud[i + 5];
            }
            i += 2 + length;
        }
        // The reference stays -1 unless a concatenation element was found, so other messages keep
        // part 1 of 1.
        if (d.concatReference >= 0 && (d.parts < 1 || d.part < 1 || d.part > d.parts))
            throw std::out_of_range("concatenation out of range");
    }
    if (alphabet == 0) {
        // The header fills whole septets: the fill bits before the text.
        const std::size_t skip = header ? (headerOctets * 8 + 6) / 7 : 0;
        // The length includes the header, so everything is unpacked and the header's septets are
        // skipped. 6 header octets are 48 bits and one fill bit makes 49: the text starts at
        // septet 7.
        d.text = fromSeptets(unpackSeptets(ud, static_cast<std::size_t>(udl)), skip);
    } else if (alphabet == 2) {
        // Takes whole pairs only; an odd last octet is left out.
        for (std::size_t i = headerOctets; i + 1 < ud.size(); i += 2)
            d.text += static_cast<char16_t>(ud[i] << 8 | ud[i + 1]);
    } else {
        static const char16_t digits[] = u"0123456789ABCDEF";
        for (std::size_t i = headerOctets; i < ud.size(); ++i) {
            d.text += digits[ud[i] >> 4];
            d.text += digits[ud[i] & 0xF];
        }
    }
    return d;
}

// Reads the fields in wire order and stops at the status; whatever follows it is not looked at.
StatusReport reportOf(Octets &o)
{
    StatusReport r;
    r.reference = o.take();
    r.recipient = address(o);
    r.submitted = timeStamp(o);
    r.discharged = timeStamp(o);
    r.status = o.take();
    return r;
}

} // namespace

std::string NetworkTime::iso() const
{
    char text[40];
    // The sign is written separately, since -2 / 4 is 0 and would lose it. -14 quarters become
    // "-03:30".
    const int q = quarters < 0 ? -quarters : quarters;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day, hour, minute, second,
                  quarters < 0 ? '-' : '+', q / 4, (q % 4) * 15);
    return text;
}

Received decodeReceived(const std::string &hex)
{
    Received received;
    const auto bytes = fromHex(hex);
    if (!bytes) {
        received.why = "不是十六进制的 PDU, 或超过 200 个字节";
        return received;
    }
    try {
        Octets o(*bytes);
        // The service centre's length in octets; 0 means none is given, and the skip below then
        // moves nothing.
        const std::size_t smsc = o.take();
        o.take(smsc); // the service centre
        const unsigned char first = o.take();
        switch (first & 0x03) {
        case 0x00:
            // The kind is set after the decoding has succeeded, so an exception cannot leave a
            // half-read message marked as readable.
            received.deliver = deliverOf(o, first);
            received.kind = Received::Kind::Deliver;
            break;
        case 0x02:
            received.report = reportOf(o);
            received.kind = Received::Kind::StatusReport;
            break;
        default: received.why = "不是收到的短信或送达报告"; break;
        }
    } catch (const std::exception &e) {
        received.kind = Received::Kind::Unreadable;
        received.why = std::string("PDU 无法解读: ") + e.what();
    }
    return received;
}

} // namespace sms
