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
// Codes kept for their reader at most; a line that nobody reads drops the
// oldest.
constexpr std::size_t kMaxUnsolicited = 256;
constexpr std::size_t kMaxPduLine = 2 * 200 + 2;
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
    // What came since the last answer: unsolicited codes are kept, the rest
    // (a late answer) is dropped.
    for (std::string more = m_port.read(std::chrono::milliseconds(0)); !more.empty();
         more = m_port.read(std::chrono::milliseconds(0)))
        m_buffer += more;
    std::string line;
    while (takeLine(line)) {
        if (!line.empty())
            keptUnsolicited(line);
    }
    m_buffer.clear();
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
    // A read command's answer ("AT+CREG?" answers "+CREG: 0,1") is the
    // command's, although the same prefix also comes as an unsolicited code.
    m_answerPrefix.clear();
    if (startsWith(line, "AT+") && line.size() > 4 && line.back() == '?' && line.find('=') == std::string::npos)
        m_answerPrefix = line.substr(2, line.size() - 3) + ":";
    send(line + '\r');
}

AtModem::Reply AtModem::sendRaw(const std::string &bytes, std::chrono::milliseconds wait)
{
    writeRaw(bytes);
    return awaitFinal(wait);
}

void AtModem::writeRaw(const std::string &bytes)
{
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
        if (!line.empty() && keptUnsolicited(line))
            continue;
        if (line == "OK") {
            m_buffer.clear();
            m_owed = 0;
            return true;
        }
    }
    return false;
}

bool AtModem::keptUnsolicited(const std::string &line)
{
    if (m_pduFollows) {
        m_pduFollows = false;
        if (!m_unsolicited.empty() && line.size() <= kMaxPduLine)
            m_unsolicited.back().pdu = line;
        return true;
    }
    if (!isUnsolicited(line))
        return false;
    if (startsWith(line, "+CMTI:") || startsWith(line, "+CDSI:") || startsWith(line, "+CMT:") || startsWith(line, "+CDS:")
        || startsWith(line, "+CREG:")) {
        if (m_unsolicited.size() >= kMaxUnsolicited)
            m_unsolicited.erase(m_unsolicited.begin());
        m_unsolicited.push_back({line, std::string()});
        m_pduFollows = startsWith(line, "+CMT:") || startsWith(line, "+CDS:");
    }
    return true;
}

std::vector<AtModem::Unsolicited> AtModem::takeUnsolicited()
{
    std::vector<Unsolicited> taken;
    taken.swap(m_unsolicited);
    // A forwarded code whose PDU line is still to come stays.
    if (m_pduFollows && !taken.empty()) {
        m_unsolicited.push_back(taken.back());
        taken.pop_back();
    }
    return taken;
}

void AtModem::readPending()
{
    m_buffer += m_port.read(std::chrono::milliseconds(0));
    std::string line;
    while (takeLine(line)) {
        if (!line.empty())
            keptUnsolicited(line);
    }
}

AtModem::Reply AtModem::collect(std::chrono::milliseconds wait, const std::string &echo)
{
    Reply reply;
    const auto start = Clock::now();
    for (;;) {
        std::string line;
        while (takeLine(line)) {
            if (line.empty() || line == echo)
                continue;
            if (!m_answerPrefix.empty() && startsWith(line, m_answerPrefix.c_str())) {
                reply.lines.push_back(line);
                continue;
            }
            if (keptUnsolicited(line))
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
        // Whole lines before the prompt first: a code that came before it
        // is kept.
        std::string line;
        while (m_buffer.find_first_of("\r\n") < m_buffer.find('>') && takeLine(line)) {
            Outcome outcome;
            if (!line.empty() && keptUnsolicited(line))
                continue;
            if (isFinal(line, outcome)) {
                m_lastFinal = line;
                return Outcome::Error;
            }
        }
        if (const std::size_t prompt = m_buffer.find('>'); prompt != std::string::npos) {
            note("<- >");
            // A code that came right after the prompt is read with the
            // answer.
            m_buffer.erase(0, prompt + 1);
            return Outcome::Ok;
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
