/*
 * Turns the lines and final code of an AT reply into the failure reasons, SIM state, message
 * reference and chip name that ModemSession works with.
 */
#include "sms/ModemReplies.h"

#include "sms/Text.h"

namespace sms {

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
        {"+CMS ERROR: 330", "短信中心号码未知"}, {"+CMS ERROR: 331", "无网络服务"},
        {"+CMS ERROR: 332", "网络超时"},         {"+CMS ERROR: 304", "短信格式无效"},
        {"+CMS ERROR: 310", "没有插入 SIM 卡"},  {"+CMS ERROR: 311", "SIM 卡要求输入 PIN 码"},
        {"+CME ERROR: 10", "没有插入 SIM 卡"},   {"+CME ERROR: 11", "SIM 卡要求输入 PIN 码"},
        {"+CME ERROR: 30", "无网络服务"},
    };
    for (const Known &k : known) {
        // Whole-string match, so "+CME ERROR: 100" is not taken for "+CME ERROR: 10".
        if (final == k.code)
            return std::string(k.meaning) + " (" + final + ")";
    }
    if (startsWith(final, "+CMS ERROR"))
        return "网络拒绝 (" + latin1(final) + ")";
    return "调制解调器拒绝 (" + latin1(final.empty() ? std::string("ERROR") : final) + ")";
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
