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

// Bytes as they travel, with control characters named.
QByteArray printable(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        switch (c) {
        case '\r': out += "<CR>"; break;
        case '\n': out += "<LF>"; break;
        case '\x1A': out += "<Ctrl-Z>"; break;
        case '\x1B': out += "<ESC>"; break;
        default: out += c;
        }
    }
    return out;
}

constexpr qsizetype kTranscriptLines = 24;

} // namespace

void AtModem::note(const QByteArray &line)
{
    m_transcript << line;
    if (m_transcript.size() > kTranscriptLines)
        m_transcript.removeFirst();
}

void AtModem::send(const QByteArray &bytes)
{
    note("-> " + printable(bytes));
    m_port.write(bytes);
}

void AtModem::settle(std::chrono::milliseconds wait)
{
    while (m_owed > 0) {
        if (collect(wait, QByteArray()).outcome == Outcome::TimedOut) {
            m_owed = 0; // the modem forgot them; nothing more will come
            break;
        }
        --m_owed;
    }
}

void AtModem::dropPending()
{
    m_buffer.clear();
    while (!m_port.read(std::chrono::milliseconds(0)).isEmpty()) {}
}

AtModem::Reply AtModem::command(const QByteArray &line, std::chrono::milliseconds wait)
{
    startCommand(line, wait);
    const Reply reply = collect(wait, line);
    if (reply.outcome == Outcome::TimedOut)
        ++m_owed;
    return reply;
}

void AtModem::startCommand(const QByteArray &line, std::chrono::milliseconds wait)
{
    settle(wait);
    dropPending();
    send(line + '\r');
}

AtModem::Reply AtModem::sendRaw(const QByteArray &bytes, std::chrono::milliseconds wait)
{
    m_buffer.clear();
    send(bytes);
    const Reply reply = collect(wait, QByteArray());
    if (reply.outcome == Outcome::TimedOut)
        ++m_owed;
    return reply;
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
            if (!line.isEmpty())
                note("<- " + line);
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
            note("<- >");
            m_buffer.clear();
            return Outcome::Ok;
        }
        qsizetype end;
        while ((end = lineEnd(m_buffer)) >= 0) {
            const QByteArray line = m_buffer.left(end).trimmed();
            m_buffer.remove(0, end + 1);
            if (!line.isEmpty())
                note("<- " + line);
            Outcome outcome;
            if (isFinal(line, outcome))
                return Outcome::Error;
        }
        const auto left = remaining(timer, wait);
        if (left.count() == 0) {
            ++m_owed; // the prompt or the refusal may still come
            return Outcome::TimedOut;
        }
        m_buffer += m_port.read(left);
    }
}

bool AtModem::resynchronise(std::chrono::milliseconds wait, int tries)
{
    send(QByteArray("\x1B\r"));
    m_port.read(std::chrono::milliseconds(100));
    m_port.discardInput();
    for (int i = 0; i < tries; ++i) {
        const Reply reply = command("AT", wait);
        if (reply.outcome == Outcome::Ok)
            return true;
    }
    return false;
}

} // namespace sms
