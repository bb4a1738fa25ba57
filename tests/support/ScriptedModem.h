#pragma once

#include "sms/SerialPort.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A modem as the library's line sees it, without a pseudo-terminal: it
// answers the commands of a connect, of a send and of a store's tending
// from a store of its own, which a test fills and looks into. `script`
// sees each command before the usual answer and may answer it itself (or
// withhold the answer), so a test can put a line exactly where a fault
// needs it: an entry taking an index as it is deleted, a delete never
// confirmed, the caller keeping while a listing runs.
//
// Thread-safe: the library's threads write and read, the test looks in.
// Each is found by its device name: the test's createSerialPort() returns
// a ScriptedModem::Line, which opens the modem of that name.
class ScriptedModem
{
public:
    explicit ScriptedModem(std::string device) : m_device(std::move(device))
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        registry()[m_device] = this;
    }
    ~ScriptedModem()
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        registry().erase(m_device);
    }
    ScriptedModem(const ScriptedModem &) = delete;
    ScriptedModem &operator=(const ScriptedModem &) = delete;
    const std::string &device() const { return m_device; }

    // Before the usual answer, without the modem's lock: returns true when
    // it answered `command` itself (with `answer`, maybe nothing at all).
    std::function<bool(const std::string &command, std::string &answer)> script;

    // The device is there (else opening it fails at once), and answers.
    void setPresent(bool present)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_present = present;
    }
    void setMute(bool mute)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_mute = mute;
    }
    // The line hangs up: an open line fails from now on, and the device
    // can be opened again at once (a USB modem back under its name).
    void hangUp()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_plugging;
    }

    // Puts `pdu` at the lowest free index, or at `index`; returns the index.
    int put(const std::string &pdu, int index = -1)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return putLocked(pdu, index);
    }
    void erase(int index)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_store.erase(index);
    }
    // The answer the modem gives `command` when no script intervenes (and
    // what that command does to the store), for a script that adds to it.
    std::string usual(const std::string &command)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return usualAnswer(command);
    }
    // An unsolicited line, on the line at once.
    void tell(const std::string &line)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_told += "\r\n" + line + "\r\n";
        m_arrived.notify_all();
    }
    std::map<int, std::string> store() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_store;
    }
    // Every command line it received, in order (without the PDUs).
    std::vector<std::string> commands() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    int count(const std::string &command) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const std::string &c : m_commands)
            n += c == command;
        return n;
    }
    // Tries to open the device, there or not.
    int openAttempts() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_openAttempts;
    }

    // A line to the modem of the device it opens.
    class Line : public sms::SerialPort
    {
    public:
        void open(const std::string &device, int) override
        {
            {
                const std::lock_guard<std::mutex> lock(registryMutex());
                const auto found = registry().find(device);
                if (found == registry().end())
                    throw sms::PortError("无法打开端口 " + device + ": No such file or directory");
                m_modem = found->second;
            }
            const std::lock_guard<std::mutex> lock(m_modem->m_mutex);
            ++m_modem->m_openAttempts;
            if (!m_modem->m_present)
                throw sms::PortError("无法打开端口 " + device + ": No such file or directory");
            m_plugging = m_modem->m_plugging;
            m_open = true;
        }
        void close() override { m_open = false; }
        bool isOpen() const override { return m_open; }
        void write(const std::string &bytes) override
        {
            check();
            m_modem->received(bytes, *this);
        }
        std::string read(std::chrono::milliseconds wait) override
        {
            std::unique_lock<std::mutex> lock(m_modem->m_mutex);
            const auto nothing = [&] { return m_pending.empty() && m_modem->m_told.empty(); };
            if (nothing())
                m_modem->m_arrived.wait_for(lock, wait, [&] { return !nothing() || m_plugging != m_modem->m_plugging; });
            if (m_plugging != m_modem->m_plugging)
                throw sms::PortError("调制解调器已断开");
            std::string out;
            out.swap(m_pending);
            out += m_modem->m_told;
            m_modem->m_told.clear();
            return out;
        }
        void discardInput() override
        {
            const std::lock_guard<std::mutex> lock(m_modem->m_mutex);
            m_pending.clear();
        }
        void answer(const std::string &bytes) { m_pending += bytes; } // with the modem's lock

    private:
        void check()
        {
            const std::lock_guard<std::mutex> lock(m_modem->m_mutex);
            if (!m_open || m_plugging != m_modem->m_plugging)
                throw sms::PortError("调制解调器已断开");
        }
        ScriptedModem *m_modem = nullptr;
        std::string m_pending;
        int m_plugging = 0;
        bool m_open = false;
    };

private:
    static std::map<std::string, ScriptedModem *> &registry()
    {
        static std::map<std::string, ScriptedModem *> modems;
        return modems;
    }
    static std::mutex &registryMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    int putLocked(const std::string &pdu, int index)
    {
        if (index < 0) {
            index = 1;
            while (m_store.count(index))
                ++index;
        }
        m_store[index] = pdu;
        return index;
    }

    static std::string ok(const std::string &lines = std::string()) { return lines + "\r\nOK\r\n"; }

    void received(const std::string &bytes, Line &line)
    {
        std::string command;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_mute)
                return;
            if (m_inPdu) {
                if (bytes.find('\x1A') == std::string::npos)
                    return; // the PDU; its end comes apart
                m_inPdu = false;
                line.answer("\r\n+CMGS: " + std::to_string(++m_reference % 256) + "\r\n" + ok());
                m_arrived.notify_all();
                return;
            }
            if (bytes.empty() || bytes.back() != '\r' || bytes.rfind("AT", 0) != 0)
                return; // ESC before a resynchronisation
            command = bytes.substr(0, bytes.size() - 1);
            m_commands.push_back(command);
        }
        std::string answer;
        const bool scripted = script && script(command, answer);
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!scripted)
            answer = usualAnswer(command);
        line.answer(answer);
        m_arrived.notify_all();
    }

    // With the lock held.
    std::string usualAnswer(const std::string &command)
    {
        const auto argument = [&](const char *prefix) { return std::stoi(command.substr(std::string(prefix).size())); };
        if (command == "AT+CPIN?")
            return ok("\r\n+CPIN: READY\r\n");
        if (command == "AT+CSMS?")
            return ok("\r\n+CSMS: 0,1,1,1\r\n");
        if (command == "AT+CNMI=?")
            return ok("\r\n+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)\r\n");
        if (command == "AT+CGMI")
            return ok("\r\nScripted\r\n");
        if (command == "AT+CGMM")
            return ok("\r\nStore-8\r\n");
        if (command == "AT+CMGL=4") {
            std::string lines;
            for (const auto &[index, pdu] : m_store)
                lines += "\r\n+CMGL: " + std::to_string(index) + ",1,," + std::to_string(pdu.size() / 2) + "\r\n" + pdu + "\r\n";
            return ok(lines);
        }
        if (command.rfind("AT+CMGR=", 0) == 0) {
            const auto found = m_store.find(argument("AT+CMGR="));
            if (found == m_store.end())
                return "\r\n+CMS ERROR: 321\r\n";
            return ok("\r\n+CMGR: 1,," + std::to_string(found->second.size() / 2) + "\r\n" + found->second + "\r\n");
        }
        if (command.rfind("AT+CMGD=", 0) == 0)
            return m_store.erase(argument("AT+CMGD=")) ? ok() : "\r\n+CMS ERROR: 321\r\n";
        if (command.rfind("AT+CMGS=", 0) == 0) {
            m_inPdu = true;
            return "\r\n> ";
        }
        return ok();
    }

    const std::string m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<int, std::string> m_store;
    std::vector<std::string> m_commands;
    std::string m_told;
    bool m_present = true;
    bool m_mute = false;
    bool m_inPdu = false;
    int m_plugging = 0;
    int m_openAttempts = 0;
    int m_reference = 0;
};
