// The library's exported functions. No exception leaves them. Each failure
// is kept as the last failure's reason (Sms_LastError) and written, with
// the AT exchange that led to it, to standard error.

#include "sms/AnsiCodec.h"
#include "sms/AtModem.h"
#include "sms/ModemConfig.h"
#include "sms/SmsPdu.h"
#include "sms/Text.h"
#include "sms/sms.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

using sms::AtModem;

// The one connection of the library, as its callers know it.
struct Connection
{
    std::unique_ptr<sms::SerialPort> port;
    std::unique_ptr<AtModem> modem;
    sms::ModemConfig config;
    bool needsResync = false;
    // The line hung up: every call fails at once until the next connect.
    std::string lostReason;

    void close()
    {
        modem.reset();
        if (port)
            port->close();
        port.reset();
        needsResync = false;
        lostReason.clear();
    }
};

Connection &connection()
{
    static Connection c;
    return c;
}

// Kept until the next connect; callers copy it.
std::string &chipDescription()
{
    static std::string text;
    return text;
}

// The last failure's reason in code page 936; kept until the next call.
std::string &lastError()
{
    static std::string text;
    return text;
}

// Records why a call failed (`reason` in UTF-8) and reports it on
// standard error.
void fail(const std::string &reason)
{
    lastError() = sms::ansi::fromUnicode(sms::utf16FromUtf8(reason));
    std::string report = "sms: " + reason + '\n';
    Connection &c = connection();
    if (c.modem) {
        const std::string exchange = c.modem->transcript();
        if (!exchange.empty()) {
            report += "  ";
            for (const char ch : exchange)
                report += ch == '\n' ? std::string("\n  ") : std::string(1, ch);
            report += '\n';
        }
    }
    std::fputs(report.c_str(), stderr);
}

// The modem's bytes (ASCII, rarely Latin-1) as UTF-8.
std::string latin1(const std::string &bytes)
{
    std::u16string text;
    for (const char b : bytes)
        text += static_cast<char16_t>(static_cast<unsigned char>(b));
    return sms::utf8FromUtf16(text);
}

std::string seconds(std::chrono::milliseconds wait)
{
    return sms::secondsText(wait.count());
}

// What a modem's refusal means, for the common codes (3GPP TS 27.005 3.2.5,
// 27.007 9.2).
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
        if (final == k.code)
            return std::string(k.meaning) + " (" + final + ")";
    }
    return latin1(final.empty() ? std::string("ERROR") : final);
}

// The information line of a command that answers with a prefix ("+CPIN:"),
// its value trimmed; other lines (notices, unsolicited codes) are not the
// command's.
std::string prefixedInformation(const AtModem::Reply &reply, const std::string &prefix)
{
    for (const std::string &line : reply.lines) {
        if (sms::startsWith(line, prefix.c_str()))
            return sms::trimmed(line.substr(prefix.size()));
    }
    return std::string();
}

// The text lines of an identification command (+CGMI, +CGMM): lines that
// are no result code of another command. Some modems prefix them.
std::string textInformation(const AtModem::Reply &reply, const std::string &prefix)
{
    std::string text;
    for (const std::string &line : reply.lines) {
        std::string part;
        if (sms::startsWith(line, prefix.c_str()))
            part = sms::trimmed(line.substr(prefix.size()));
        else if (!sms::startsWith(line, "+") && !sms::startsWith(line, "^"))
            part = line;
        else
            continue;
        text += (text.empty() ? "" : " ") + part;
    }
    return sms::trimmed(text);
}

bool ready(Connection &c)
{
    AtModem &m = *c.modem;
    const auto wait = c.config.command;
    if (!m.resynchronise(wait, 3)) {
        fail("调制解调器没有应答 (" + c.config.device + ")");
        return false;
    }
    const AtModem::Reply echoOff = m.command("ATE0", wait);
    if (echoOff.outcome != AtModem::Outcome::Ok) {
        fail("调制解调器不接受命令 ATE0: " + refusal(echoOff.final));
        return false;
    }
    m.command("AT+CMEE=1", wait); // numeric errors, where supported
    const AtModem::Reply pin = m.command("AT+CPIN?", wait);
    const std::string pinState = prefixedInformation(pin, "+CPIN:");
    if (pin.outcome != AtModem::Outcome::Ok || pinState != "READY") {
        if (pinState == "SIM PIN")
            fail("SIM 卡要求输入 PIN 码 (+CPIN: SIM PIN)");
        else if (pin.outcome == AtModem::Outcome::TimedOut)
            fail("调制解调器在 " + seconds(wait) + " 秒内没有回答 SIM 卡状态");
        else
            fail("SIM 卡未就绪: " + (pinState.empty() ? refusal(pin.final) : latin1(pinState)));
        return false;
    }
    const AtModem::Reply pduMode = m.command("AT+CMGF=0", wait);
    if (pduMode.outcome != AtModem::Outcome::Ok) {
        fail("调制解调器不支持 PDU 模式: " + refusal(pduMode.final));
        return false;
    }
    std::string chip = textInformation(m.command("AT+CGMI", wait), "+CGMI:");
    const std::string modelText = textInformation(m.command("AT+CGMM", wait), "+CGMM:");
    if (!modelText.empty())
        chip += (chip.empty() ? "" : " ") + modelText;
    chipDescription() = sms::ansi::fromUnicode(sms::utf16FromUtf8(latin1(chip)));
    return true;
}

// The line is gone: this send and every later one fail at once.
int lose(Connection &c, const std::string &reason)
{
    c.lostReason = reason;
    fail(reason);
    return 0;
}

} // namespace

extern "C" SMS_API int SMS_CALL Sms_Connection(const char *, int port, int baud, char **chip, int *reserved)
{
    Connection &c = connection();
    c.close();
    chipDescription().clear();
    lastError().clear();
    try {
        c.config = sms::modemConfigFor(port);
        c.port = sms::createSerialPort();
        c.port->open(c.config.device, baud);
        c.modem = std::make_unique<AtModem>(*c.port);
        if (!ready(c)) {
            c.close();
            return 0;
        }
    } catch (const std::exception &e) {
        fail(e.what());
        c.close();
        return 0;
    } catch (...) {
        fail("连接失败");
        c.close();
        return 0;
    }
    if (chip)
        *chip = chipDescription().data();
    if (reserved)
        *reserved = port;
    return 1;
}

extern "C" SMS_API int SMS_CALL Sms_Send(const char *number, const char *text)
{
    Connection &c = connection();
    lastError().clear();
    if (!c.modem) {
        fail("未连接调制解调器");
        return -2;
    }
    c.modem->clearTranscript(); // a failure reports this call's exchange
    if (!c.lostReason.empty()) {
        fail(c.lostReason);
        return 0;
    }
    if (!number || !text) {
        fail("号码或短信内容为空指针");
        return -1;
    }
    const std::u16string toNumber = sms::ansi::toUnicode(number);
    const std::string to = sms::utf8FromUtf16(toNumber); // for the messages
    const auto pdu = sms::encodeSubmit(toNumber, sms::ansi::toUnicode(text));
    if (!pdu) {
        fail("号码无效或短信内容超过一条短信: " + to);
        return -1; // never reaches the modem
    }
    try {
        AtModem &m = *c.modem;
        if (c.needsResync) {
            // A modem that failed a send and then answers none of the tries
            // is gone: the rest of the run fails at once, not a time-out each.
            if (!m.resynchronise(c.config.command, 3))
                return lose(c, "调制解调器不再应答 (" + c.config.device + "), 请检查后重新连接");
            c.needsResync = false;
        }
        m.startCommand("AT+CMGS=" + std::to_string(pdu->tpduLength), c.config.command);
        switch (m.waitForPrompt(c.config.command)) {
        case AtModem::Outcome::Ok: break;
        case AtModem::Outcome::Error: fail("发送到 " + to + " 被拒绝"); return 0;
        case AtModem::Outcome::TimedOut:
            c.port->write(std::string("\x1B")); // cancel: nothing was sent
            c.needsResync = true;
            fail("调制解调器在 " + seconds(c.config.command) + " 秒内没有准备好接收短信");
            return 0;
        }
        // From here on the message may be on its way: never sent twice.
        const AtModem::Reply reply = m.sendRaw(pdu->hex + '\x1A', c.config.send);
        if (reply.outcome == AtModem::Outcome::TimedOut) {
            c.needsResync = true;
            fail("调制解调器在 " + seconds(c.config.send) + " 秒内没有确认发送到 " + to);
            return 0;
        }
        if (reply.outcome != AtModem::Outcome::Ok) {
            fail("发送到 " + to + " 失败: " + refusal(reply.final));
            return 0;
        }
        if (prefixedInformation(reply, "+CMGS:").empty()) {
            fail("调制解调器没有给出发送到 " + to + " 的短信编号");
            return 0;
        }
        return 1;
    } catch (const sms::PortError &e) {
        return lose(c, e.what());
    } catch (const std::exception &e) {
        c.needsResync = true;
        fail(e.what());
        return 0;
    } catch (...) {
        c.needsResync = true;
        fail("发送失败");
        return 0;
    }
}

extern "C" SMS_API int SMS_CALL Sms_Disconnection(void)
{
    connection().close();
    return 1;
}

extern "C" SMS_API const char *SMS_CALL Sms_LastError(void)
{
    return lastError().c_str();
}
