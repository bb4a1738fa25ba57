#include "sms/ModemSession.h"

#include "sms/ModemReplies.h"
#include "sms/Text.h"

#include <algorithm>
#include <thread>

namespace sms {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string seconds(milliseconds wait)
{
    return secondsText(wait.count());
}

// Sleeps until `until`, waking early once `stop` is set.
void pause(Clock::time_point until, const std::atomic<bool> &stop)
{
    while (!stop.load() && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(50), until - Clock::now()));
}

// The modem's store is full: it takes nothing more, and some modems then
// refuse to send (3GPP TS 27.005 3.2.5).
constexpr const char *kStoreFull = "+CMS ERROR: 322";

// How often a device that is not there is looked for again.
constexpr milliseconds kReopenEvery{500};

// What a modem keeps of received items at most.
constexpr std::size_t kMaxIncoming = 1024;

// The values of each field of an AT+CNMI=? answer: "(0-2),(0-3),(0,2)".
std::vector<std::vector<int>> cnmiValues(const std::string &answer)
{
    std::vector<std::vector<int>> fields;
    std::size_t at = 0;
    while ((at = answer.find('(', at)) != std::string::npos && fields.size() < 8) {
        const std::size_t end = answer.find(')', at);
        if (end == std::string::npos)
            break;
        std::vector<int> values;
        const std::string list = answer.substr(at + 1, end - at - 1);
        std::size_t from = 0;
        while (from <= list.size() && values.size() < 16) {
            const std::size_t comma = list.find(',', from);
            const std::string item = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            const std::size_t dash = item.find('-');
            try {
                if (dash == std::string::npos) {
                    values.push_back(std::stoi(item));
                } else {
                    const int low = std::stoi(item.substr(0, dash));
                    const int high = std::stoi(item.substr(dash + 1));
                    for (int v = low; v <= high && v - low < 16; ++v)
                        values.push_back(v);
                }
            } catch (const std::exception &) {
                // Not a number: not a value.
            }
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        fields.push_back(values);
        at = end + 1;
    }
    return fields;
}

bool offers(const std::vector<std::vector<int>> &fields, std::size_t field, int value)
{
    if (field >= fields.size())
        return false;
    return std::find(fields[field].begin(), fields[field].end(), value) != fields[field].end();
}

// The index of a code "+CMTI: "SM",3"; -1 for none.
int storedIndex(const std::string &line)
{
    const std::size_t comma = line.rfind(',');
    if (comma == std::string::npos)
        return -1;
    try {
        const int index = std::stoi(line.substr(comma + 1));
        return index >= 0 && index < 100000 ? index : -1;
    } catch (const std::exception &) {
        return -1;
    }
}

bool isHex(const std::string &text)
{
    return !text.empty() && text.size() <= 402 && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

} // namespace

ModemSession::ModemSession(ModemConfig config, int baud) : m_config(std::move(config)), m_baud(baud) {}

void ModemSession::fail(Problem problem, std::string reason)
{
    m_problem = problem;
    m_reason = std::move(reason);
}

ModemSession::~ModemSession()
{
    close();
}

void ModemSession::close()
{
    closePort();
    m_needsResync = false;
    m_lostReason.clear();
    m_status.enter(kReady);
}

void ModemSession::closePort()
{
    // What the line told of before it went is kept.
    harvest();
    if (m_modem)
        m_lastTranscript = m_modem->transcript();
    m_modem.reset();
    if (m_port)
        m_port->close();
    m_port.reset();
}

void ModemSession::openPort()
{
    closePort();
    m_port = createSerialPort();
    m_port->open(m_config.device, m_baud); // throws PortError
    m_modem = std::make_unique<AtModem>(*m_port);
    m_modem->setInterrupt(m_ending);
}

std::string ModemSession::transcript() const
{
    return m_modem ? m_modem->transcript() : m_lastTranscript;
}

int ModemSession::reconnectSeconds() const
{
    return static_cast<int>(m_config.reconnect.count() / 1000);
}

bool ModemSession::prepare()
{
    m_triedSequence = true;
    AtModem &m = *m_modem;
    const auto wait = m_config.command;
    if (!m.resynchronise(wait, 3)) {
        fail(Problem::NoAnswer, "调制解调器没有应答 (" + m_config.device + ")");
        return false;
    }
    const AtModem::Reply echoOff = m.command("ATE0", wait);
    if (echoOff.outcome != AtModem::Outcome::Ok) {
        fail(Problem::NotReady, "调制解调器不接受命令 ATE0: " + refusal(echoOff.final));
        return false;
    }
    m.command("AT+CMEE=1", wait); // numeric errors, where supported
    const AtModem::Reply pin = m.command("AT+CPIN?", wait);
    const std::string pinState = prefixedInformation(pin, "+CPIN:");
    if (pin.outcome != AtModem::Outcome::Ok || pinState != "READY") {
        if (pinState == "SIM PIN")
            fail(Problem::NotReady, "SIM 卡要求输入 PIN 码 (+CPIN: SIM PIN)");
        else if (pin.outcome == AtModem::Outcome::TimedOut)
            fail(Problem::NotReady, "调制解调器在 " + seconds(wait) + " 秒内没有回答 SIM 卡状态");
        else
            fail(Problem::NotReady, "SIM 卡未就绪: " + (pinState.empty() ? refusal(pin.final) : latin1(pinState)));
        return false;
    }
    const AtModem::Reply pduMode = m.command("AT+CMGF=0", wait);
    if (pduMode.outcome != AtModem::Outcome::Ok) {
        fail(Problem::NotReady, "调制解调器不支持 PDU 模式: " + refusal(pduMode.final));
        return false;
    }
    setUpIncoming();
    // What the line forwards from here on is this set-up's.
    ++m_generation;
    readHealth();
    m_storeAnswers = true;
    return true;
}

void ModemSession::setUpIncoming()
{
    AtModem &m = *m_modem;
    const auto wait = m_config.command;
    // Phase 2+ (service 1): what is forwarded waits for AT+CNMA.
    m_acknowledge = prefixedInformation(m.command("AT+CSMS?", wait), "+CSMS:").rfind("1", 0) == 0;
    // Received messages and reports are stored where the modem can (they
    // outlive a program that ends before it has kept them), else
    // forwarded; a modem that takes neither sends on without reports.
    const std::vector<std::vector<int>> offered = cnmiValues(prefixedInformation(m.command("AT+CNMI=?", wait), "+CNMI:"));
    const bool known = !offered.empty();
    const int mode = !known || offers(offered, 0, 2) ? 2 : (offers(offered, 0, 1) ? 1 : 0);
    const int mt = !known || offers(offered, 1, 1) ? 1 : (offers(offered, 1, 2) ? 2 : 0);
    std::vector<int> reportSettings;
    for (const int ds : {2, 1}) {
        if (!known || offers(offered, 3, ds))
            reportSettings.push_back(ds);
    }
    reportSettings.push_back(0);
    m_reports = false;
    for (const int ds : reportSettings) {
        const std::string setting =
            "AT+CNMI=" + std::to_string(mode) + "," + std::to_string(mt) + ",0," + std::to_string(ds) + ",0";
        if (m.command(setting, wait).outcome == AtModem::Outcome::Ok) {
            m_reports = ds != 0;
            break;
        }
    }
}

void ModemSession::readHealth()
{
    AtModem &m = *m_modem;
    const auto wait = m_config.command;
    const auto answered = [](const AtModem::Reply &reply) { return reply.outcome != AtModem::Outcome::TimedOut; };
    m_registrationDoubt = false;
    m_signalAsked = m_registrationAsked = Clock::now();
    // A modem that lets one of these go unanswered is asked none of the
    // rest: it still sends, and costs one wait, not four. What it said
    // before stays. First: +CREG: <stat> whenever the registration
    // changes, where the modem can.
    if (!answered(m.command("AT+CREG=1", wait)))
        return;
    const AtModem::Reply imsi = m.command("AT+CIMI", wait);
    if (!answered(imsi))
        return;
    m_health.imsi = imsiOf(imsi);
    const AtModem::Reply signal = m.command("AT+CSQ", wait);
    if (!answered(signal))
        return;
    noteSignal(signal);
    const AtModem::Reply registration = m.command("AT+CREG?", wait);
    harvest(); // the codes that came before the answer are older than it
    noteRegistration(registration);
}

void ModemSession::noteSignal(const AtModem::Reply &reply)
{
    m_signalAsked = Clock::now();
    if (reply.outcome != AtModem::Outcome::TimedOut)
        m_health.signal = signalOf(reply);
}

void ModemSession::noteRegistration(const AtModem::Reply &reply)
{
    m_registrationAsked = Clock::now();
    if (reply.outcome == AtModem::Outcome::TimedOut)
        return;
    // A modem that knows no AT+CREG? says nothing against sending.
    m_health.registered = registrationOf(reply);
    m_registrationDoubt = false;
}

bool ModemSession::healthDue(Clock::time_point now) const
{
    const milliseconds registrationEvery = m_health.registered == 0 ? m_config.unregisteredEvery : m_config.healthEvery;
    return m_registrationDoubt || now - m_registrationAsked >= registrationEvery || now - m_signalAsked >= m_config.healthEvery;
}

bool ModemSession::askHealth(Clock::time_point now)
{
    if (!tendable())
        return false;
    const milliseconds registrationEvery = m_health.registered == 0 ? m_config.unregisteredEvery : m_config.healthEvery;
    if (m_registrationDoubt || now - m_registrationAsked >= registrationEvery) {
        noteRegistration(storeCommand("AT+CREG?"));
        return true;
    }
    if (now - m_signalAsked >= m_config.healthEvery) {
        noteSignal(storeCommand("AT+CSQ"));
        return true;
    }
    return false;
}

AtModem::Reply ModemSession::storeCommand(const std::string &line)
{
    AtModem::Reply reply;
    if (!tendable())
        return reply; // timed out: not answered
    try {
        reply = m_modem->command(line, m_config.command);
        harvest();
        m_storeAnswers = reply.outcome != AtModem::Outcome::TimedOut;
    } catch (const PortError &e) {
        fail(Problem::Line, e.what());
        closePort();
        reply = AtModem::Reply();
    }
    return reply;
}

std::optional<std::vector<ModemSession::Incoming>> ModemSession::listStored()
{
    const AtModem::Reply list = storeCommand("AT+CMGL=4");
    if (list.outcome != AtModem::Outcome::Ok)
        return std::nullopt;
    // "+CMGL: <index>,<stat>,[<alpha>],<length>", then the PDU.
    std::vector<Incoming> stored;
    for (std::size_t i = 0; i + 1 < list.lines.size() && stored.size() < kMaxIncoming; ++i) {
        if (!startsWith(list.lines[i], "+CMGL:"))
            continue;
        const std::string header = list.lines[i].substr(6);
        int index = -1;
        try {
            index = std::stoi(header);
        } catch (const std::exception &) {
            continue;
        }
        if (index >= 0 && isHex(list.lines[i + 1]))
            stored.push_back({index, list.lines[i + 1]});
    }
    return stored;
}

ModemSession::Read ModemSession::read(int index, std::string &pdu)
{
    // "+CMGR: <stat>,[<alpha>],<length>", then the PDU; an empty place is
    // "+CMS ERROR: 321" (invalid index) or, on some modems, a bare "OK".
    const AtModem::Reply reply = storeCommand("AT+CMGR=" + std::to_string(index));
    if (reply.outcome == AtModem::Outcome::TimedOut)
        return Read::Unknown;
    if (reply.outcome == AtModem::Outcome::Error)
        return reply.final == "+CMS ERROR: 321" ? Read::Empty : Read::Unknown;
    for (std::size_t i = 0; i + 1 < reply.lines.size(); ++i) {
        if (startsWith(reply.lines[i], "+CMGR:") && isHex(reply.lines[i + 1])) {
            pdu = reply.lines[i + 1];
            return Read::Found;
        }
    }
    return Read::Empty;
}

bool ModemSession::remove(int index)
{
    return storeCommand("AT+CMGD=" + std::to_string(index)).outcome == AtModem::Outcome::Ok;
}

bool ModemSession::acknowledge()
{
    return storeCommand("AT+CNMA").outcome == AtModem::Outcome::Ok;
}

void ModemSession::harvest()
{
    if (!m_modem)
        return;
    for (const AtModem::Unsolicited &code : m_modem->takeUnsolicited()) {
        if (startsWith(code.line, "+CREG:")) {
            m_health.registered = registrationOf(code.line.substr(6));
        } else if (startsWith(code.line, "+CMTI:") || startsWith(code.line, "+CDSI:")) {
            const int index = storedIndex(code.line);
            std::vector<int> &stored = m_noticed.stored;
            if (index >= 0 && stored.size() < kMaxIncoming && std::find(stored.begin(), stored.end(), index) == stored.end())
                stored.push_back(index);
        } else if (isHex(code.pdu) && m_noticed.forwarded.size() < kMaxIncoming) {
            m_noticed.forwarded.push_back({code.pdu, m_acknowledge, m_generation});
        }
    }
}

ModemSession::Noticed ModemSession::takeNoticed(bool poll)
{
    if (poll && m_modem) {
        try {
            m_modem->readPending();
        } catch (const PortError &e) {
            fail(Problem::Line, e.what());
            closePort();
        }
    }
    harvest();
    Noticed taken;
    std::swap(taken, m_noticed);
    return taken;
}

bool ModemSession::connect(const std::atomic<bool> *stop)
{
    close();
    m_triedSequence = false;
    m_chip.clear();
    fail(Problem::None, std::string());
    try {
        openPort();
        m_modem->setInterrupt(stop);
        const bool ready = prepare();
        m_modem->setInterrupt(m_ending);
        if (!ready) {
            closePort();
            return false;
        }
        AtModem &m = *m_modem;
        std::string chip = textInformation(m.command("AT+CGMI", m_config.command), "+CGMI:");
        const std::string modelText = textInformation(m.command("AT+CGMM", m_config.command), "+CGMM:");
        if (!modelText.empty())
            chip += (chip.empty() ? "" : " ") + modelText;
        m_chip = latin1(chip);
        if (m_config.requestReports && !m_reports)
            m_chip += " (不支持送达报告)";
        return true;
    } catch (const std::exception &e) {
        fail(Problem::Line, e.what());
    } catch (...) {
        fail(Problem::Line, "连接失败");
    }
    closePort();
    return false;
}

ModemSession::Attempt ModemSession::attempt(const std::string &to, const SubmitPdu &pdu)
{
    if (!m_modem) {
        fail(Problem::Line, "调制解调器已断开");
        return Attempt::Lost;
    }
    AtModem &m = *m_modem;
    try {
        if (m_needsResync) {
            if (!m.resynchronise(m_config.command, 3)) {
                fail(Problem::NoLongerAnswers, "调制解调器不再应答 (" + m_config.device + ")");
                return Attempt::Lost;
            }
            m_needsResync = false;
        }
        m.startCommand("AT+CMGS=" + std::to_string(pdu.tpduLength), m_config.command);
        switch (m.waitForPrompt(m_config.command)) {
        case AtModem::Outcome::Ok: break;
        case AtModem::Outcome::Error: return refusedWith(m.lastFinal());
        case AtModem::Outcome::TimedOut:
            m_port->write(std::string("\x1B")); // cancel: nothing was sent
            m_needsResync = true;
            fail(Problem::NoLongerAnswers, "调制解调器在 " + seconds(m_config.command) + " 秒内没有准备好接收短信");
            return Attempt::Stalled;
        }
        // The PDU without its end: a modem that takes only this sends nothing.
        m.writeRaw(pdu.hex);
    } catch (const PortError &e) {
        fail(Problem::Line, e.what());
        closePort();
        return Attempt::Lost;
    }
    // Once Ctrl-Z is written the message may be on its way: never again.
    AtModem::Reply reply;
    try {
        m.writeRaw(std::string("\x1A"));
        reply = m.awaitFinal(m_config.send);
    } catch (const PortError &e) {
        fail(Problem::Unconfirmed, std::string(e.what()) + ", 发送到 " + to + " 的结果未知");
        closePort();
        return Attempt::Unknown;
    }
    if (reply.outcome == AtModem::Outcome::TimedOut) {
        m_needsResync = true;
        fail(Problem::Unconfirmed, "调制解调器在 " + seconds(m_config.send) + " 秒内没有确认发送到 " + to);
        return Attempt::Unknown;
    }
    if (reply.outcome != AtModem::Outcome::Ok)
        return refusedWith(reply.final); // the caller knows the number
    const std::string reference = prefixedInformation(reply, "+CMGS:");
    harvest();
    m_storeAnswers = true; // it answers again
    if (reference.empty()) {
        // "OK" without the message's reference: whether it went is unknown.
        fail(Problem::Unconfirmed, "调制解调器没有给出发送到 " + to + " 的短信编号");
        return Attempt::Unknown;
    }
    try {
        const int mr = std::stoi(reference);
        m_lastReference = m_config.requestReports && m_reports && mr >= 0 && mr <= 255 ? mr : -1;
    } catch (const std::exception &) {
        m_lastReference = -1;
    }
    return Attempt::Sent;
}

ModemSession::Attempt ModemSession::refusedWith(const std::string &final)
{
    m_storeFull = final == kStoreFull;
    m_lastRefusal = refusalCode(final);
    // No network service (TS 27.005 3.2.5, 27.007 9.2): the registration
    // may be lost, and is asked before the next send.
    if (final == "+CMS ERROR: 331" || final == "+CME ERROR: 30" || final == "+CME ERROR: 32")
        m_registrationDoubt = true;
    fail(Problem::Refused, refusal(final));
    return Attempt::Refused;
}

bool ModemSession::tryComeBack(const std::atomic<bool> &stop)
{
    try {
        // Reopened by name every time: a descriptor of the device that went
        // away never sees the one that came back.
        openPort();
        m_modem->setInterrupt(&stop);
        const bool answered = prepare();
        m_modem->setInterrupt(m_ending);
        if (answered) {
            fail(Problem::None, std::string());
            return back();
        }
    } catch (const PortError &e) {
        fail(Problem::Line, e.what()); // not there yet
        closePort();
    }
    // A modem that is there but mute keeps its line open: later sends ask
    // it with a probe that costs no wait.
    return false;
}

bool ModemSession::recover(Clock::time_point deadline, const std::atomic<bool> &stop)
{
    m_status.enter(kWaiting);
    const std::string why = m_reason;
    const Problem problem = m_problem;
    while (!stop.load() && Clock::now() < deadline) {
        const Clock::time_point tryStarted = Clock::now();
        if (tryComeBack(stop))
            return true;
        pause(std::min(deadline, tryStarted + kReopenEvery), stop);
    }
    if (m_reason.empty())
        fail(problem, why);
    return false;
}

bool ModemSession::cameBack(const std::atomic<bool> &stop)
{
    m_triedSequence = false;
    try {
        if (!m_modem) {
            // The device had gone. Opening fails at once while it is not
            // there; once it is, the modem gets one connect sequence.
            openPort();
            m_modem->setInterrupt(&stop);
            const bool ready = prepare();
            m_modem->setInterrupt(m_ending);
            if (ready)
                return back();
            m_modem->sendProbe();
            return false;
        }
        // The line stayed: an "AT" sent with one try is answered by the
        // next, so a modem that woke up is noticed without a wait, and one
        // that did not costs nothing.
        if (!m_modem->probeAnswered()) {
            m_modem->sendProbe();
            return false;
        }
        m_modem->setInterrupt(&stop);
        const bool ready = prepare();
        m_modem->setInterrupt(m_ending);
        if (ready)
            return back();
        m_modem->sendProbe();
    } catch (const PortError &e) {
        fail(Problem::Line, e.what());
        closePort();
    }
    return false;
}

bool ModemSession::back()
{
    m_needsResync = false;
    m_status.enter(kReady);
    return true;
}

Handover ModemSession::send(const std::string &to, const SubmitPdu &pdu, const std::atomic<bool> &stop, bool mayWait)
{
    fail(Problem::None, std::string());
    m_lastReference = -1;
    m_lastRefusal = -1;
    m_storeFull = false;
    if (!m_lostReason.empty()) {
        fail(Problem::Gone, m_lostReason);
        return Handover::Gone;
    }
    if (state() == kGone) {
        // Not back in time: brought back from outside the sends (cameBack),
        // never by one of them.
        fail(Problem::Gone, std::string(kGoneText) + " (" + m_config.device + ")");
        return Handover::Gone;
    }
    Clock::time_point deadline{};
    bool waiting = false;
    for (;;) {
        Attempt outcome;
        try {
            outcome = attempt(to, pdu);
        } catch (const std::exception &e) {
            m_needsResync = true;
            fail(Problem::Line, e.what());
            return Handover::Refused;
        }
        switch (outcome) {
        case Attempt::Sent: return Handover::Sent;
        case Attempt::Refused: return Handover::Refused;
        case Attempt::Unknown: return Handover::Unconfirmed;
        case Attempt::Lost:
        case Attempt::Stalled: break;
        }
        // The message was not handed over: wait for the modem, then send it.
        if (!mayWait)
            return Handover::Lost;
        if (m_config.reconnect.count() == 0) {
            // No waiting: this send fails. A modem that stalled gets another
            // chance with the next; one that went away fails every later
            // send at once, until the next connect.
            if (outcome == Attempt::Lost)
                m_lostReason = m_problem == Problem::NoLongerAnswers ? m_reason + ", 请检查后重新连接" : m_reason;
            return Handover::Refused;
        }
        if (!waiting) {
            waiting = true;
            deadline = Clock::now() + m_config.reconnect;
        }
        if (!recover(deadline, stop)) {
            if (stop.load()) {
                fail(Problem::Stopped, std::string(kStoppedWaitingText) + ", 没有发送到 " + to);
                m_status.enter(kReady);
                m_needsResync = true;
                return Handover::Stopped;
            }
            fail(Problem::Gone, std::string(kGoneText) + " (" + m_reason + ")");
            m_status.enter(kGone);
            return Handover::Gone;
        }
    }
}

} // namespace sms
