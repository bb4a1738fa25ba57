#include "sms/AtModem.h"

#include "sms/Text.h"

namespace sms {
namespace {

using Clock = std::chrono::steady_clock;

bool isFinal(const std::string &line, AtModem::Outcome &outcome)
{
    if (line == "OK") {
        outcome = AtModem::Outcome::Ok;
        return true;
    }
    if (line == "ERROR" || startsWith(line, "+CME ERROR") || startsWith(line, "+CMS ERROR") || line == "NO CARRIER") {
        outcome = AtModem::Outcome::Error;
        return true;
    }
    return false;
}

// Unsolicited result codes that may arrive at any time, and the notices a
// modem prints while it starts up.
bool isUnsolicited(const std::string &line)
{
    return line == "RING" || line == "RDY" || line == "Call Ready" || line == "SMS Ready" || startsWith(line, "+CFUN:")
        || startsWith(line, "+CMTI:") || startsWith(line, "+CDSI:") || startsWith(line, "+CBM:") || startsWith(line, "+CDS:")
        || startsWith(line, "+CMT:") || startsWith(line, "^") || startsWith(line, "+CREG:") || startsWith(line, "+CGREG:");
}

std::chrono::milliseconds remaining(Clock::time_point start, std::chrono::milliseconds wait)
{
    const auto left = wait - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// Bytes as they travel, with control characters named.
std::string printable(const std::string &bytes)
{
    std::string out;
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

constexpr std::size_t kTranscriptLines = 24;
constexpr std::chrono::milliseconds kInterruptSlice{50};

} // namespace

std::string AtModem::transcript() const
{
    std::string out;
    for (const std::string &line : m_transcript) {
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

void AtModem::note(const std::string &line)
{
    m_transcript.push_back(line);
    if (m_transcript.size() > kTranscriptLines)
        m_transcript.erase(m_transcript.begin());
}

std::string AtModem::readSome(std::chrono::milliseconds wait)
{
    if (!m_interrupt)
        return m_port.read(wait);
    if (interrupted())
        return std::string();
    return m_port.read(wait < kInterruptSlice ? wait : kInterruptSlice);
}

void AtModem::send(const std::string &bytes)
{
    note("-> " + printable(bytes));
    m_port.write(bytes);
}

bool AtModem::takeLine(std::string &line)
{
    const std::size_t end = m_buffer.find_first_of("\r\n");
    if (end == std::string::npos)
        return false;
    line = trimmed(m_buffer.substr(0, end));
    m_buffer.erase(0, end + 1);
    if (!line.empty())
        note("<- " + line);
    return true;
}

void AtModem::settle(std::chrono::milliseconds wait)
{
    while (m_owed > 0) {
        if (collect(wait, std::string()).outcome == Outcome::TimedOut) {
            m_owed = 0; // the modem forgot them; nothing more will come
            break;
        }
        --m_owed;
    }
}

void AtModem::dropPending()
{
    m_buffer.clear();
    while (!m_port.read(std::chrono::milliseconds(0)).empty()) {}
}

AtModem::Reply AtModem::command(const std::string &line, std::chrono::milliseconds wait)
{
    startCommand(line, wait);
    const Reply reply = collect(wait, line);
    if (reply.outcome == Outcome::TimedOut)
        ++m_owed;
    return reply;
}

void AtModem::startCommand(const std::string &line, std::chrono::milliseconds wait)
{
    settle(wait);
    dropPending();
    send(line + '\r');
}

AtModem::Reply AtModem::sendRaw(const std::string &bytes, std::chrono::milliseconds wait)
{
    writeRaw(bytes);
    return awaitFinal(wait);
}

void AtModem::writeRaw(const std::string &bytes)
{
    m_buffer.clear();
    send(bytes);
}

AtModem::Reply AtModem::awaitFinal(std::chrono::milliseconds wait)
{
    const Reply reply = collect(wait, std::string());
    if (reply.outcome == Outcome::TimedOut)
        ++m_owed;
    return reply;
}

void AtModem::sendProbe()
{
    send("AT\r");
}

bool AtModem::probeAnswered()
{
    m_buffer += m_port.read(std::chrono::milliseconds(0));
    std::string line;
    while (takeLine(line)) {
        if (line == "OK") {
            m_buffer.clear();
            m_owed = 0;
            return true;
        }
    }
    return false;
}

AtModem::Reply AtModem::collect(std::chrono::milliseconds wait, const std::string &echo)
{
    Reply reply;
    const auto start = Clock::now();
    for (;;) {
        std::string line;
        while (takeLine(line)) {
            if (line.empty() || line == echo || isUnsolicited(line))
                continue;
            if (isFinal(line, reply.outcome)) {
                reply.final = line;
                return reply;
            }
            reply.lines.push_back(line);
        }
        const auto left = remaining(start, wait);
        if (left.count() == 0 || interrupted()) {
            reply.outcome = Outcome::TimedOut;
            return reply;
        }
        m_buffer += readSome(left);
    }
}

AtModem::Outcome AtModem::waitForPrompt(std::chrono::milliseconds wait)
{
    const auto start = Clock::now();
    for (;;) {
        if (m_buffer.find('>') != std::string::npos) {
            note("<- >");
            m_buffer.clear();
            return Outcome::Ok;
        }
        std::string line;
        while (takeLine(line)) {
            Outcome outcome;
            if (isFinal(line, outcome)) {
                m_lastFinal = line;
                return Outcome::Error;
            }
        }
        const auto left = remaining(start, wait);
        if (left.count() == 0 || interrupted()) {
            ++m_owed; // the prompt or the refusal may still come
            return Outcome::TimedOut;
        }
        m_buffer += readSome(left);
    }
}

bool AtModem::resynchronise(std::chrono::milliseconds wait, int tries)
{
    send(std::string("\x1B\r"));
    m_port.read(std::chrono::milliseconds(100));
    m_port.discardInput();
    for (int i = 0; i < tries && !interrupted(); ++i) {
        const Reply reply = command("AT", wait);
        if (reply.outcome == Outcome::Ok)
            return true;
        // The next try is the wait for this one's answer as well: an "OK"
        // that comes late means the modem is alive all the same. Waiting
        // for it first would double every try of a modem that never
        // answers.
        m_owed = 0;
    }
    return false;
}

} // namespace sms
