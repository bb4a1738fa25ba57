// The library's exported functions. No exception leaves them. Each failure
// is kept as the calling thread's last failure's reason (Sms_LastError) and
// written, with the AT exchange that led to it, to standard error.

#include "sms/AnsiCodec.h"
#include "sms/ModemConfig.h"
#include "sms/ModemPool.h"
#include "sms/ReceivedLines.h"
#include "sms/SmsPdu.h"
#include "sms/Text.h"
#include "sms/sms.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

using sms::ModemPool;

// The one connection of the library, as its callers know it: the modems of
// the port last connected. Held by shared pointer, read and replaced
// atomically: sends on several threads, and Sms_Status from any.
// Never destroyed: a pool ends its thread that asks modems set aside, and
// at the process's end (on Windows while the library unloads, when no
// thread may be waited for) that thread is gone already. Sms_Disconnection
// and a new connect end a pool as they should.
std::shared_ptr<ModemPool> &poolSlot()
{
    static auto *p = new std::shared_ptr<ModemPool>();
    return *p;
}

std::shared_ptr<ModemPool> pool()
{
    return std::atomic_load(&poolSlot());
}

void setPool(std::shared_ptr<ModemPool> p)
{
    std::atomic_store(&poolSlot(), std::move(p));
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

// The calling thread's last failure's reason, and the device of its last
// send, in code page 936; kept until its next call.
std::string &lastError()
{
    thread_local std::string text;
    return text;
}

std::string &lastDevice()
{
    thread_local std::string text;
    return text;
}

int &lastReference()
{
    thread_local int reference = -1;
    return reference;
}

int &lastRefusal()
{
    thread_local int code = -1;
    return code;
}

int &lastDeviceNumber()
{
    thread_local int number = -1;
    return number;
}

// `text` into `buffer` of `size` bytes, cut to fit and zero-terminated;
// returns the whole text's length.
int copyOut(const std::string &text, char *buffer, int size)
{
    if (buffer && size > 0) {
        const std::size_t copied = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
        text.copy(buffer, copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(text.size());
}

// What a send came to, as its callers know it.
int publicResult(sms::Handover handover)
{
    switch (handover) {
    case sms::Handover::Sent: return SMS_SENT;
    case sms::Handover::Unconfirmed: return SMS_MAYBE_SENT;
    case sms::Handover::Stopped: return SMS_STOPPED;
    case sms::Handover::Refused:
    case sms::Handover::Gone:
    case sms::Handover::Lost: break; // the pool never lets one out
    }
    return SMS_NOT_SENT;
}

// Records why a call failed (`reason` in UTF-8) and reports it, with the
// AT exchange behind it, on standard error.
void fail(const std::string &reason, const std::string &exchange = std::string())
{
    lastError() = sms::ansi::inCodePage(reason);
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
    setPool(nullptr);
    chipDescription().clear();
    lastError().clear();
    try {
        auto connecting = std::make_shared<ModemPool>(sms::modemConfigFor(port), baud);
        if (!connecting->connect()) {
            fail(connecting->reason(), connecting->transcript());
            return 0;
        }
        chipDescription() = sms::ansi::inCodePage(connecting->description());
        setPool(std::move(connecting));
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
    lastDevice().clear();
    lastReference() = -1;
    lastRefusal() = -1;
    lastDeviceNumber() = -1;
    const std::shared_ptr<ModemPool> modems = pool();
    if (!modems) {
        fail("未连接调制解调器");
        return SMS_NOT_CONNECTED;
    }
    if (!number || !text) {
        fail("号码或短信内容为空指针");
        return SMS_UNSENDABLE;
    }
    try {
        const std::u16string toNumber = sms::ansi::toUnicode(number);
        const std::string to = sms::utf8FromUtf16(toNumber); // for the messages
        const auto pdu = sms::encodeSubmit(toNumber, sms::ansi::toUnicode(text), modems->requestsReports());
        if (!pdu) {
            fail("号码无效或短信内容超过一条短信: " + to);
            return SMS_UNSENDABLE; // never reaches the modem
        }
        const ModemPool::Sent sent = modems->send(to, *pdu, stopWaiting());
        lastDevice() = sms::ansi::inCodePage(sent.device);
        lastDeviceNumber() = sent.deviceNumber;
        lastReference() = sent.result == sms::Handover::Sent ? sent.reference : -1;
        lastRefusal() = sent.result == sms::Handover::Refused ? sent.refusal : -1;
        if (sent.result != sms::Handover::Sent)
            fail(sent.reason, sent.transcript);
        return publicResult(sent.result);
    } catch (const std::exception &e) {
        fail(e.what());
    } catch (...) {
        fail("发送失败");
    }
    return SMS_NOT_SENT;
}

extern "C" SMS_API int SMS_CALL Sms_Disconnection(void)
{
    setPool(nullptr);
    return 1;
}

extern "C" SMS_API const char *SMS_CALL Sms_LastError(void)
{
    return lastError().c_str();
}

extern "C" SMS_API int SMS_CALL Sms_Status(int *secondsAway, int *reconnectSeconds)
{
    const std::shared_ptr<const ModemPool> modems = pool();
    if (secondsAway)
        *secondsAway = modems ? modems->secondsAway() : 0;
    if (reconnectSeconds)
        *reconnectSeconds = modems ? modems->reconnectSeconds() : 0;
    return modems ? modems->state() : sms::kReady;
}

extern "C" SMS_API int SMS_CALL Sms_StopWaiting(int stop)
{
    stopWaiting() = stop != 0;
    return 1;
}

extern "C" SMS_API int SMS_CALL Sms_Modems(void)
{
    const std::shared_ptr<const ModemPool> modems = pool();
    return modems ? modems->ready() : 0;
}

extern "C" SMS_API int SMS_CALL Sms_Devices(void)
{
    const std::shared_ptr<const ModemPool> modems = pool();
    return modems ? modems->size() : 0;
}

extern "C" SMS_API int SMS_CALL Sms_Describe(char *buffer, int size)
{
    const std::shared_ptr<const ModemPool> modems = pool();
    try {
        return copyOut(modems ? sms::ansi::inCodePage(modems->description()) : std::string(), buffer, size);
    } catch (...) {
        return copyOut(std::string(), buffer, size);
    }
}

extern "C" SMS_API int SMS_CALL Sms_Modem(int device, char *buffer, int size)
{
    const std::shared_ptr<const ModemPool> modems = pool();
    try {
        const std::optional<ModemPool::Device> known = modems ? modems->device(device) : std::nullopt;
        if (!known) {
            copyOut(std::string(), buffer, size);
            return 0;
        }
        const std::string text = "device=" + sms::ansi::inCodePage(known->device) + "\nready=" + (known->ready ? "1" : "0")
            + "\nimsi=" + known->health.imsi + "\nsignal=" + std::to_string(known->health.signal)
            + "\nregistered=" + std::to_string(known->health.registered) + "\nheld=" + (known->held ? "1" : "0")
            + "\nhanded=" + std::to_string(known->handed) + "\nallowed=" + std::to_string(known->allowedUpTo) + "\n";
        return copyOut(text, buffer, size);
    } catch (...) {
        copyOut(std::string(), buffer, size);
        return 0;
    }
}

extern "C" SMS_API int SMS_CALL Sms_Hold(int device, int held)
{
    const std::shared_ptr<ModemPool> modems = pool();
    return modems && modems->hold(device, held != 0) ? 1 : 0;
}

extern "C" SMS_API int SMS_CALL Sms_Allow(int device, int upTo)
{
    const std::shared_ptr<ModemPool> modems = pool();
    return modems && modems->allow(device, upTo) ? 1 : 0;
}

extern "C" SMS_API int SMS_CALL Sms_LastRefusal(void)
{
    return lastRefusal();
}

extern "C" SMS_API int SMS_CALL Sms_LastDeviceNumber(void)
{
    return lastDeviceNumber();
}

extern "C" SMS_API const char *SMS_CALL Sms_LastDevice(void)
{
    return lastDevice().c_str();
}

extern "C" SMS_API int SMS_CALL Sms_LastReference(void)
{
    return lastReference();
}

extern "C" SMS_API int SMS_CALL Sms_Received(char *buffer, int size)
{
    const std::shared_ptr<ModemPool> modems = pool();
    if (!modems)
        return 0;
    try {
        // Taken only when it fits, in one step: an item that does not fit
        // stays the next, and the one taken is the one written.
        std::string text;
        const std::optional<ModemPool::Item> item = modems->takeReceived([&](const ModemPool::Item &next) {
            text = sms::receivedLines(next.id, next.device, next.pdu);
            return buffer && size > static_cast<int>(text.size());
        });
        if (!item)
            return 0;
        if (!buffer || size <= static_cast<int>(text.size()))
            return -static_cast<int>(text.size() + 1);
        text.copy(buffer, text.size());
        buffer[text.size()] = '\0';
        return static_cast<int>(text.size());
    } catch (...) {
        return 0;
    }
}

extern "C" SMS_API int SMS_CALL Sms_Kept(int id)
{
    const std::shared_ptr<ModemPool> modems = pool();
    if (modems)
        modems->kept(id);
    return 1;
}
