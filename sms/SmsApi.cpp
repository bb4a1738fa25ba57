// The library's exported functions. No exception leaves them. Each failure
// is kept as the last failure's reason (Sms_LastError) and written, with
// the AT exchange that led to it, to standard error.

#include "platform/core/AnsiText.h"
#include "sms/AtModem.h"
#include "sms/ModemConfig.h"
#include "sms/SmsPdu.h"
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
    QString lostReason;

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

// Records why a call failed and reports it on standard error.
void fail(const QString &reason)
{
    lastError() = platform::ansi::fromUnicode(reason).toStdString();
    QByteArray report = "sms: " + reason.toUtf8() + '\n';
    Connection &c = connection();
    if (c.modem) {
        const QByteArray exchange = c.modem->transcript();
        if (!exchange.isEmpty())
            report += "  " + QByteArray(exchange).replace('\n', "\n  ") + '\n';
    }
    std::fputs(report.constData(), stderr);
}

// What a modem's refusal means, for the common codes (3GPP TS 27.005 3.2.5,
// 27.007 9.2).
QString refusal(const QByteArray &final)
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
            return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(k.meaning), QString::fromLatin1(final));
    }
    return QString::fromLatin1(final.isEmpty() ? QByteArray("ERROR") : final);
}

// The information line of a command that answers with a prefix ("+CPIN:"),
// its value trimmed; other lines (notices, unsolicited codes) are not the
// command's.
QByteArray prefixedInformation(const AtModem::Reply &reply, const QByteArray &prefix)
{
    for (const QByteArray &line : reply.lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    return QByteArray();
}

// The text lines of an identification command (+CGMI, +CGMM): lines that
// are no result code of another command. Some modems prefix them.
QByteArray textInformation(const AtModem::Reply &reply, const QByteArray &prefix)
{
    QByteArrayList text;
    for (const QByteArray &line : reply.lines) {
        if (line.startsWith(prefix))
            text << line.mid(prefix.size()).trimmed();
        else if (!line.startsWith('+') && !line.startsWith('^'))
            text << line;
    }
    return text.join(' ').trimmed();
}

bool ready(Connection &c)
{
    AtModem &m = *c.modem;
    const auto wait = c.config.command;
    if (!m.resynchronise(wait, 3)) {
        fail(QStringLiteral("调制解调器没有应答 (%1)").arg(c.config.device));
        return false;
    }
    const AtModem::Reply echoOff = m.command("ATE0", wait);
    if (echoOff.outcome != AtModem::Outcome::Ok) {
        fail(QStringLiteral("调制解调器不接受命令 ATE0: %1").arg(refusal(echoOff.final)));
        return false;
    }
    m.command("AT+CMEE=1", wait); // numeric errors, where supported
    const AtModem::Reply pin = m.command("AT+CPIN?", wait);
    const QByteArray pinState = prefixedInformation(pin, "+CPIN:");
    if (pin.outcome != AtModem::Outcome::Ok || pinState != "READY") {
        if (pinState == "SIM PIN")
            fail(QStringLiteral("SIM 卡要求输入 PIN 码 (+CPIN: SIM PIN)"));
        else if (pin.outcome == AtModem::Outcome::TimedOut)
            fail(QStringLiteral("调制解调器在 %1 秒内没有回答 SIM 卡状态").arg(wait.count() / 1000.0));
        else
            fail(QStringLiteral("SIM 卡未就绪: %1").arg(pinState.isEmpty() ? refusal(pin.final) : QString::fromLatin1(pinState)));
        return false;
    }
    const AtModem::Reply pduMode = m.command("AT+CMGF=0", wait);
    if (pduMode.outcome != AtModem::Outcome::Ok) {
        fail(QStringLiteral("调制解调器不支持 PDU 模式: %1").arg(refusal(pduMode.final)));
        return false;
    }
    QByteArray chip = textInformation(m.command("AT+CGMI", wait), "+CGMI:");
    const QByteArray modelText = textInformation(m.command("AT+CGMM", wait), "+CGMM:");
    if (!modelText.isEmpty())
        chip += (chip.isEmpty() ? "" : " ") + modelText;
    chipDescription() = platform::ansi::fromUnicode(QString::fromLatin1(chip)).toStdString();
    return true;
}

// The line is gone: this send and every later one fail at once.
int lose(Connection &c, const QString &reason)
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
        fail(QString::fromUtf8(e.what()));
        c.close();
        return 0;
    } catch (...) {
        fail(QStringLiteral("连接失败"));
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
        fail(QStringLiteral("未连接调制解调器"));
        return -2;
    }
    c.modem->clearTranscript(); // a failure reports this call's exchange
    if (!c.lostReason.isEmpty()) {
        fail(c.lostReason);
        return 0;
    }
    if (!number || !text) {
        fail(QStringLiteral("号码或短信内容为空指针"));
        return -1;
    }
    const QString to = platform::ansi::toUnicode(QByteArray(number));
    const auto pdu = sms::encodeSubmit(to, platform::ansi::toUnicode(QByteArray(text)));
    if (!pdu) {
        fail(QStringLiteral("号码无效或短信内容超过一条短信: %1").arg(to));
        return -1; // never reaches the modem
    }
    try {
        AtModem &m = *c.modem;
        if (c.needsResync) {
            // A modem that failed a send and then answers none of the tries
            // is gone: the rest of the run fails at once, not a time-out each.
            if (!m.resynchronise(c.config.command, 3))
                return lose(c, QStringLiteral("调制解调器不再应答 (%1), 请检查后重新连接").arg(c.config.device));
            c.needsResync = false;
        }
        m.startCommand("AT+CMGS=" + QByteArray::number(pdu->tpduLength), c.config.command);
        switch (m.waitForPrompt(c.config.command)) {
        case AtModem::Outcome::Ok: break;
        case AtModem::Outcome::Error: fail(QStringLiteral("发送到 %1 被拒绝").arg(to)); return 0;
        case AtModem::Outcome::TimedOut:
            c.port->write(QByteArray("\x1B")); // cancel: nothing was sent
            c.needsResync = true;
            fail(QStringLiteral("调制解调器在 %1 秒内没有准备好接收短信").arg(c.config.command.count() / 1000.0));
            return 0;
        }
        // From here on the message may be on its way: never sent twice.
        const AtModem::Reply reply = m.sendRaw(pdu->hex + '\x1A', c.config.send);
        if (reply.outcome == AtModem::Outcome::TimedOut) {
            c.needsResync = true;
            fail(QStringLiteral("调制解调器在 %1 秒内没有确认发送到 %2").arg(c.config.send.count() / 1000.0).arg(to));
            return 0;
        }
        if (reply.outcome != AtModem::Outcome::Ok) {
            fail(QStringLiteral("发送到 %1 失败: %2").arg(to, refusal(reply.final)));
            return 0;
        }
        if (prefixedInformation(reply, "+CMGS:").isEmpty()) {
            fail(QStringLiteral("调制解调器没有给出发送到 %1 的短信编号").arg(to));
            return 0;
        }
        return 1;
    } catch (const sms::PortError &e) {
        return lose(c, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        c.needsResync = true;
        fail(QString::fromUtf8(e.what()));
        return 0;
    } catch (...) {
        c.needsResync = true;
        fail(QStringLiteral("发送失败"));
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
