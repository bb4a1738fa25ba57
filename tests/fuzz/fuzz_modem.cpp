// The modem library over a line whose far end answers whatever the input
// says: a connect, three sends and a disconnect, as Ostrel makes them.
// Whatever the modem answers, every call returns one of its documented
// results in bounded time with a reason for each failure.
//
// Input: the answers to the library's writes, one after the other,
// separated by "\n~\n"; a write past the last answer meets silence. The
// time-outs are a millisecond each, and a modem that stops answering is
// waited for 2 ms (sms.ini beside the fuzzer).

#include "sms/SerialPort.h"
#include "sms/sms.h"
#include "tests/fuzz/FuzzInput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <deque>

namespace {

std::deque<QByteArray> &script()
{
    static std::deque<QByteArray> answers;
    return answers;
}

class ScriptedLine : public sms::SerialPort
{
public:
    void open(const std::string &, int) override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    void write(const std::string &) override
    {
        if (!script().empty()) {
            m_pending += script().front();
            script().pop_front();
        }
    }
    std::string read(std::chrono::milliseconds) override
    {
        // Hands out what is there in pieces of at most 64 bytes, so that
        // lines also arrive split.
        const QByteArray piece = m_pending.left(64);
        m_pending.remove(0, piece.size());
        return piece.toStdString();
    }
    void discardInput() override { m_pending.clear(); }

private:
    QByteArray m_pending;
    bool m_open = false;
};

void checkReason(int result, bool failureExpected)
{
    const char *reason = Sms_LastError();
    if (!reason)
        fuzz::broken("no reason text at all");
    if (failureExpected && result != 1 && std::strlen(reason) == 0)
        fuzz::broken("a failure without a reason");
}

} // namespace

namespace sms {
std::unique_ptr<SerialPort> createSerialPort()
{
    return std::make_unique<ScriptedLine>();
}
} // namespace sms

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    // The library reads its ports and time-outs from sms.ini beside itself,
    // and here it is linked into the fuzzer.
    const QString folder = QFileInfo(QFile::decodeName((*argv)[0])).absolutePath();
    QFile ini(folder + QStringLiteral("/sms.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || ini.write("[Ports]\r\n1=/dev/scripted-modem\r\n[Timeouts]\r\nCommandSeconds=0.001\r\nSendSeconds=0.001\r\n"
                     "ReconnectSeconds=0.002\r\n")
            < 0)
        fuzz::broken("cannot write sms.ini beside the fuzzer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    script().clear();
    qsizetype pos = 0;
    while (pos <= input.size()) {
        qsizetype end = input.indexOf("\n~\n", pos);
        if (end < 0)
            end = input.size();
        script().push_back(input.mid(pos, end - pos));
        pos = end + 3;
    }

    char *chip = nullptr;
    int reserved = 0;
    const int connected = Sms_Connection("scripted", 1, 115200, &chip, &reserved);
    if (connected != 0 && connected != 1)
        fuzz::broken("Sms_Connection returned", QString::number(connected));
    checkReason(connected, true);
    if (connected == 1 && (!chip || std::strlen(chip) > 4096))
        fuzz::broken("no chip description");

    const char *numbers[] = {"13800138000", "+8613912345678", "10086"};
    const char *texts[] = {"hello", "\xC4\xE3\xBA\xC3", ""}; // the second is 你好 in code page 936
    for (int i = 0; i < 3; ++i) {
        const int sent = Sms_Send(numbers[i], texts[i]);
        if (connected == 1 ? (sent != 0 && sent != 1 && sent != 2) : sent != -2)
            fuzz::broken("Sms_Send returned", QString::number(sent));
        checkReason(sent, true);
    }
    Sms_Disconnection();
    return 0;
}
