#include "sms/AtModem.h"

#include <QElapsedTimer>

namespace sms {
namespace {

bool isFinal(const QByteArray &line, AtModem::Outcome &outcome)
{
    if (line == "OK") {
        outcome = AtModem::Outcome::Ok;
        return true;
    }
    if (line == "ERROR" || line.startsWith("+CME ERROR") || line.startsWith("+CMS ERROR") || line == "NO CARRIER") {
        outcome = AtModem::Outcome::Error;
        return true;
    }
    return false;
}

// Unsolicited result codes that may arrive at any time, and the notices a
// modem prints while it starts up.
bool isUnsolicited(const QByteArray &line)
{
    return line == "RING" || line == "RDY" || line == "Call Ready" || line == "SMS Ready" || line.startsWith("+CFUN:")
        || line.startsWith("+CMTI:") || line.startsWith("+CDSI:") || line.startsWith("+CBM:") || line.startsWith("+CDS:")
        || line.startsWith("+CMT:") || line.startsWith("^") || line.startsWith("+CREG:") || line.startsWith("+CGREG:");
}

// Where the first line of the buffer ends (CR or LF), or -1.
qsizetype lineEnd(const QByteArray &buffer)
{
    for (qsizetype i = 0; i < buffer.size(); ++i) {
        if (buffer[i] == '\r' || buffer[i] == '\n')
            return i;
    }
    return -1;
}

std::chrono::milliseconds remaining(const QElapsedTimer &timer, std::chrono::milliseconds wait)
{
    const auto left = wait - std::chrono::milliseconds(timer.elapsed());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

} // namespace

void AtModem::dropPending()
{
    m_buffer.clear();
    while (!m_port.read(std::chrono::milliseconds(0)).isEmpty()) {}
}

AtModem::Reply AtModem::command(const QByteArray &line, std::chrono::milliseconds wait)
{
    dropPending();
    m_port.write(line + '\r');
    return collect(wait, line);
}

void AtModem::startCommand(const QByteArray &line)
{
    dropPending();
    m_port.write(line + '\r');
}

AtModem::Reply AtModem::sendRaw(const QByteArray &bytes, std::chrono::milliseconds wait)
{
    m_buffer.clear();
    m_port.write(bytes);
    return collect(wait, QByteArray());
}

AtModem::Reply AtModem::collect(std::chrono::milliseconds wait, const QByteArray &echo)
{
    Reply reply;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        qsizetype end;
        while ((end = lineEnd(m_buffer)) >= 0) {
            QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (line.isEmpty() || line == echo || isUnsolicited(line))
                continue;
            if (isFinal(line, reply.outcome)) {
                reply.final = line;
                return reply;
            }
            reply.lines << line;
        }
        const auto left = remaining(timer, wait);
        if (left.count() == 0) {
            reply.outcome = Outcome::TimedOut;
            return reply;
        }
        m_buffer += m_port.read(left);
    }
}

AtModem::Outcome AtModem::waitForPrompt(std::chrono::milliseconds wait)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (m_buffer.contains('>')) {
            m_buffer.clear();
            return Outcome::Ok;
        }
        qsizetype end;
        while ((end = lineEnd(m_buffer)) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            Outcome outcome;
            if (isFinal(line, outcome))
                return Outcome::Error;
        }
        const auto left = remaining(timer, wait);
        if (left.count() == 0)
            return Outcome::TimedOut;
        m_buffer += m_port.read(left);
    }
}

bool AtModem::resynchronise(std::chrono::milliseconds wait, int tries)
{
    m_port.write(QByteArray("\x1B\r"));
    m_port.read(std::chrono::milliseconds(100));
    m_port.discardInput();
    for (int i = 0; i < tries; ++i) {
        const Reply reply = command("AT", wait);
        if (reply.outcome == Outcome::Ok) {
            // A late answer to an earlier command may still be on its way.
            m_port.read(std::chrono::milliseconds(50));
            dropPending();
            return true;
        }
    }
    return false;
}

} // namespace sms
