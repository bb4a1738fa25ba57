// The library's exported functions. No exception leaves them. Each failure
// is kept as the last failure's reason (Sms_LastError) and written, with
// the AT exchange that led to it, to standard error.

#include "sms/AnsiCodec.h"
#include "sms/ModemConfig.h"
#include "sms/ModemSession.h"
#include "sms/SmsPdu.h"
#include "sms/Text.h"
#include "sms/sms.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using sms::ModemSession;

// The one connection of the library, as its callers know it. Held by
// shared pointer, read and replaced atomically: Sms_Status may ask it from
// another thread at any time.
std::shared_ptr<ModemSession> &sessionSlot()
{
    static std::shared_ptr<ModemSession> s;
    return s;
}

std::shared_ptr<ModemSession> session()
{
    return std::atomic_load(&sessionSlot());
}

void setSession(std::shared_ptr<ModemSession> s)
{
    std::atomic_store(&sessionSlot(), std::move(s));
}

// Set by Sms_StopWaiting(1): no send waits for a modem that went away.
std::atomic<bool> &stopWaiting()
{
    static std::atomic<bool> stop{false};
    return stop;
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

// Records why a call failed (`reason` in UTF-8) and reports it, with the
// AT exchange behind it, on standard error.
void fail(const std::string &reason, const std::string &exchange = std::string())
{
    lastError() = sms::ansi::fromUnicode(sms::utf16FromUtf8(reason));
    std::string report = "sms: " + reason + '\n';
    if (!exchange.empty()) {
        report += "  ";
        for (const char ch : exchange)
            report += ch == '\n' ? std::string("\n  ") : std::string(1, ch);
        report += '\n';
    }
    std::fputs(report.c_str(), stderr);
}

} // namespace

extern "C" SMS_API int SMS_CALL Sms_Connection(const char *, int port, int baud, char **chip, int *reserved)
{
    setSession(nullptr);
    chipDescription().clear();
    lastError().clear();
    try {
        auto connecting = std::make_shared<ModemSession>(sms::modemConfigFor(port), baud);
        if (!connecting->connect()) {
            fail(connecting->reason(), connecting->transcript());
            return 0;
        }
        chipDescription() = sms::ansi::fromUnicode(sms::utf16FromUtf8(connecting->chip()));
        setSession(std::move(connecting));
    } catch (const std::exception &e) {
        fail(e.what());
        return 0;
    } catch (...) {
        fail("连接失败");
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
    lastError().clear();
    const std::shared_ptr<ModemSession> modem = session();
    if (!modem) {
        fail("未连接调制解调器");
        return sms::kNotConnected;
    }
    if (!number || !text) {
        fail("号码或短信内容为空指针");
        return sms::kUnsendable;
    }
    try {
        const std::u16string toNumber = sms::ansi::toUnicode(number);
        const std::string to = sms::utf8FromUtf16(toNumber); // for the messages
        const auto pdu = sms::encodeSubmit(toNumber, sms::ansi::toUnicode(text));
        if (!pdu) {
            fail("号码无效或短信内容超过一条短信: " + to);
            return sms::kUnsendable; // never reaches the modem
        }
        const sms::SendResult result = modem->send(to, *pdu, stopWaiting());
        if (result != sms::kSent)
            fail(modem->reason(), modem->transcript());
        return result;
    } catch (const std::exception &e) {
        fail(e.what());
    } catch (...) {
        fail("发送失败");
    }
    return sms::kNotSent;
}

extern "C" SMS_API int SMS_CALL Sms_Disconnection(void)
{
    setSession(nullptr);
    return 1;
}

extern "C" SMS_API const char *SMS_CALL Sms_LastError(void)
{
    return lastError().c_str();
}

extern "C" SMS_API int SMS_CALL Sms_Status(int *secondsAway, int *reconnectSeconds)
{
    const std::shared_ptr<const ModemSession> modem = session();
    if (secondsAway)
        *secondsAway = modem ? modem->secondsAway() : 0;
    if (reconnectSeconds)
        *reconnectSeconds = modem ? modem->reconnectSeconds() : 0;
    return modem ? modem->state() : sms::kReady;
}

extern "C" SMS_API int SMS_CALL Sms_StopWaiting(int stop)
{
    stopWaiting() = stop != 0;
    return 1;
}
