#include "sms/ModemReplies.h"

#include "sms/Text.h"

#include <vector>

namespace sms {
namespace {

// A small decimal number (at most `digits` digits, nothing else); -1 else.
int smallNumber(const std::string &text, std::size_t digits)
{
    const std::string t = trimmed(text);
    if (t.empty() || t.size() > digits || t.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(t);
}

std::vector<std::string> fields(const std::string &value)
{
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() < 8) {
        const std::size_t comma = value.find(',', from);
        out.push_back(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

// 3GPP TS 27.007 7.2 <stat>: 1 and 5 registered (home, roaming), 6, 7,
// 9 and 10 registered for SMS only or without CSFB, which still sends
// messages; 0, 2 and 3 not registered (idle, searching, denied), 8
// emergency calls only; 4 unknown.
int registrationOfStat(int stat)
{
    switch (stat) {
    case 1:
    case 5:
    case 6:
    case 7:
    case 9:
    case 10: return 1;
    case 0:
    case 2:
    case 3:
    case 8: return 0;
    default: return -1;
    }
}

// The <stat> of "+CREG:"'s text, and whether it was the read command's
// answer ("<n>,<stat>...": two numbers first) rather than a code.
int statOf(const std::string &value, bool &answer)
{
    const std::vector<std::string> f = fields(value);
    answer = f.size() >= 2 && smallNumber(f[0], 1) >= 0 && smallNumber(f[1], 2) >= 0;
    return smallNumber(f[answer ? 1 : 0], 2);
}

} // namespace

std::string latin1(const std::string &bytes)
{
    std::u16string text;
    // Without the unsigned step a signed char 0xE9 would widen to U+FFE9, not U+00E9.
    for (const char b : bytes)
        text += static_cast<char16_t>(static_cast<unsigned char>(b));
    return utf8FromUtf16(text);
}

std::string refusal(const std::string &final)
{
    struct Known
    {
        const char *code;
        const char *meaning;
    };
    static const Known known[] = {
        // The network's refusals of a card that may be barred (TS 24.011
        // Annex E, RP-cause).
        {"+CMS ERROR: 8", "运营商禁止此卡发送短信"},
        {"+CMS ERROR: 10", "此卡的短信发送被限制"},
        {"+CMS ERROR: 21", "短信被网络拒收"},
        {"+CMS ERROR: 29", "网络拒绝此项业务"},
        {"+CMS ERROR: 50", "此卡未开通短信业务"},
        {"+CMS ERROR: 69", "网络不支持此项业务"},
        {"+CMS ERROR: 330", "短信中心号码未知"},
        {"+CMS ERROR: 331", "无网络服务"},
        {"+CMS ERROR: 332", "网络超时"},
        {"+CMS ERROR: 304", "短信格式无效"},
        {"+CMS ERROR: 310", "没有插入 SIM 卡"},
        {"+CMS ERROR: 311", "SIM 卡要求输入 PIN 码"},
        {"+CME ERROR: 10", "没有插入 SIM 卡"},
        {"+CME ERROR: 11", "SIM 卡要求输入 PIN 码"},
        {"+CME ERROR: 30", "无网络服务"},
    };
    for (const Known &k : known) {
        if (final == k.code)
            return std::string(k.meaning) + " (" + final + ")";
    }
    if (startsWith(final, "+CMS ERROR"))
        return "网络拒绝 (" + latin1(final) + ")";
    return "调制解调器拒绝 (" + latin1(final.empty() ? std::string("ERROR") : final) + ")";
}

int refusalCode(const std::string &final)
{
    for (const char *prefix : {"+CMS ERROR:", "+CME ERROR:"}) {
        if (startsWith(final, prefix))
            return smallNumber(final.substr(std::string(prefix).size()), 5);
    }
    return -1;
}

int signalOf(const AtModem::Reply &reply)
{
    if (reply.outcome != AtModem::Outcome::Ok)
        return 99;
    // "+CSQ: <rssi>,<ber>"
    const int rssi = smallNumber(fields(prefixedInformation(reply, "+CSQ:")).front(), 2);
    return rssi >= 0 && rssi <= 31 ? rssi : 99;
}

int registrationOf(const std::string &value)
{
    bool answer = false;
    const int stat = statOf(value, answer);
    return stat < 0 ? -1 : registrationOfStat(stat);
}

int registrationOf(const AtModem::Reply &reply)
{
    int code = -1;
    for (const std::string &line : reply.lines) {
        if (!startsWith(line, "+CREG:"))
            continue;
        bool answer = false;
        const int stat = statOf(line.substr(6), answer);
        if (answer)
            return stat < 0 ? -1 : registrationOfStat(stat);
        if (stat >= 0)
            code = registrationOfStat(stat);
    }
    return code;
}

std::string imsiOf(const AtModem::Reply &reply)
{
    if (reply.outcome != AtModem::Outcome::Ok)
        return std::string();
    // The bare digits, or (some modems) "+CIMI: <digits>", maybe quoted.
    for (const std::string &line : reply.lines) {
        std::string value = trimmed(startsWith(line, "+CIMI:") ? line.substr(6) : line);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.size() >= 5 && value.size() <= 15 && value.find_first_not_of("0123456789") == std::string::npos)
            return value;
    }
    return std::string();
}

// The first matching line wins; an absent line and an empty value both give "", which attempt()
// reports as unconfirmed.
std::string prefixedInformation(const AtModem::Reply &reply, const std::string &prefix)
{
    for (const std::string &line : reply.lines) {
        if (startsWith(line, prefix.c_str()))
            return trimmed(line.substr(prefix.size()));
    }
    return std::string();
}

std::string textInformation(const AtModem::Reply &reply, const std::string &prefix)
{
    std::string text;
    for (const std::string &line : reply.lines) {
        std::string part;
        // Tested before the "+" filter, which would otherwise drop "+CGMI: X" instead of yielding
        // "X".
        if (startsWith(line, prefix.c_str()))
            part = trimmed(line.substr(prefix.size()));
        else if (!startsWith(line, "+") && !startsWith(line, "^"))
            part = line;
        else
            continue;
        text += (text.empty() ? "" : " ") + part;
    }
    return trimmed(text);
}

} // namespace sms
