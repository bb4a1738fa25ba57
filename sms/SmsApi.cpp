// The library's three exported functions. No exception leaves them.

#include "platform/core/AnsiText.h"
#include "sms/AtModem.h"
#include "sms/ModemConfig.h"
#include "sms/SmsPdu.h"
#include "sms/sms.h"

#include <cstring>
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

    void close()
    {
        modem.reset();
        if (port)
            port->close();
        port.reset();
        needsResync = false;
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

QByteArray informationOf(const AtModem::Reply &reply, const char *prefix)
{
    QByteArray text = reply.lines.join(' ').trimmed();
    if (text.startsWith(prefix))
        text = text.mid(static_cast<qsizetype>(std::strlen(prefix))).trimmed();
    return text;
}

bool ready(Connection &c)
{
    AtModem &m = *c.modem;
    if (!m.resynchronise(std::min(c.config.command, std::chrono::milliseconds(2000)), 3))
        return false;
    if (m.command("ATE0", c.config.command).outcome != AtModem::Outcome::Ok)
        return false;
    m.command("AT+CMEE=1", c.config.command); // numeric errors, where supported
    const AtModem::Reply pin = m.command("AT+CPIN?", c.config.command);
    if (pin.outcome != AtModem::Outcome::Ok || informationOf(pin, "+CPIN:") != "READY")
        return false;
    if (m.command("AT+CMGF=0", c.config.command).outcome != AtModem::Outcome::Ok)
        return false;
    const AtModem::Reply maker = m.command("AT+CGMI", c.config.command);
    const AtModem::Reply model = m.command("AT+CGMM", c.config.command);
    QByteArray chip = informationOf(maker, "+CGMI:");
    const QByteArray modelText = informationOf(model, "+CGMM:");
    if (!modelText.isEmpty())
        chip += (chip.isEmpty() ? "" : " ") + modelText;
    chipDescription() = platform::ansi::fromUnicode(QString::fromLatin1(chip)).toStdString();
    return true;
}

} // namespace

extern "C" SMS_API int SMS_CALL Sms_Connection(const char *, int port, int baud, char **chip, int *reserved)
{
    Connection &c = connection();
    c.close();
    chipDescription().clear();
    try {
        c.config = sms::modemConfigFor(port);
        c.port = sms::createSerialPort();
        c.port->open(c.config.device, baud);
        c.modem = std::make_unique<AtModem>(*c.port);
        if (!ready(c)) {
            c.close();
            return 0;
        }
    } catch (...) {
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
    if (!c.modem)
        return -2;
    if (!number || !text)
        return -1;
    const auto pdu =
        sms::encodeSubmit(platform::ansi::toUnicode(QByteArray(number)), platform::ansi::toUnicode(QByteArray(text)));
    if (!pdu)
        return -1; // never reaches the modem
    try {
        AtModem &m = *c.modem;
        if (c.needsResync) {
            if (!m.resynchronise(c.config.command, 3))
                return 0;
            c.needsResync = false;
        }
        m.startCommand("AT+CMGS=" + QByteArray::number(pdu->tpduLength));
        switch (m.waitForPrompt(c.config.command)) {
        case AtModem::Outcome::Ok: break;
        case AtModem::Outcome::Error: return 0;
        case AtModem::Outcome::TimedOut:
            c.port->write(QByteArray("\x1B")); // cancel: nothing was sent
            c.needsResync = true;
            return 0;
        }
        // From here on the message may be on its way: never sent twice.
        const AtModem::Reply reply = m.sendRaw(pdu->hex + '\x1A', c.config.send);
        if (reply.outcome == AtModem::Outcome::TimedOut) {
            c.needsResync = true;
            return 0;
        }
        if (reply.outcome != AtModem::Outcome::Ok)
            return 0;
        for (const QByteArray &line : reply.lines) {
            if (line.startsWith("+CMGS:"))
                return 1;
        }
        return 0;
    } catch (...) {
        c.needsResync = true;
        return 0;
    }
}

extern "C" SMS_API int SMS_CALL Sms_Disconnection(void)
{
    connection().close();
    return 1;
}
