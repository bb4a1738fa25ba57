#pragma once

#include "sms/SerialPort.h"

#include <QByteArrayList>
#include <QThread>

#include <deque>
#include <functional>

// A serial line whose far end is a script: every write is recorded, and the
// chunks that `answer` returns for it are handed out one per read, exactly
// as cut (so replies can be split at any byte). A read with nothing to hand
// out waits its whole time, as a silent modem makes it do.
class FakeSerialPort : public sms::SerialPort
{
public:
    std::function<QByteArrayList(const QByteArray &written)> answer;
    QByteArrayList written;
    std::deque<QByteArray> pending;

    void open(const QString &, int) override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }

    void write(const QByteArray &bytes) override
    {
        written << bytes;
        if (answer) {
            for (const QByteArray &chunk : answer(bytes))
                pending.push_back(chunk);
        }
    }

    QByteArray read(std::chrono::milliseconds wait) override
    {
        if (pending.empty()) {
            QThread::msleep(static_cast<unsigned long>(wait.count()));
            return {};
        }
        const QByteArray chunk = pending.front();
        pending.pop_front();
        return chunk;
    }

    void discardInput() override { pending.clear(); }

private:
    bool m_open = true;
};
