#pragma once

#include "sms/SerialPort.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <deque>
#include <functional>

// A serial line whose far end is a script: every write is recorded, and the
// chunks that `answer` returns for it are handed out one per read, exactly
// as cut (so replies can be split at any byte). A chunk of `lateAnswer`
// becomes readable only its delay after the write, as a slow modem's
// answer does. A read with nothing to hand out waits its whole time.
class FakeSerialPort : public sms::SerialPort
{
public:
    struct Late
    {
        int delayMs;
        QByteArray bytes;
    };

    std::function<QByteArrayList(const QByteArray &written)> answer;
    std::function<QList<Late>(const QByteArray &written)> lateAnswer;
    QByteArrayList written;

    FakeSerialPort() { m_clock.start(); }

    // Puts bytes on the line as if the modem had sent them before.
    void preload(const QByteArray &bytes) { m_pending.push_back({0, bytes}); }

    void open(const std::string &, int) override { m_open = true; }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }

    void write(const std::string &line) override
    {
        const QByteArray bytes = QByteArray::fromStdString(line);
        written << bytes;
        const qint64 now = m_clock.elapsed();
        if (answer) {
            for (const QByteArray &chunk : answer(bytes))
                m_pending.push_back({now, chunk});
        }
        if (lateAnswer) {
            for (const Late &late : lateAnswer(bytes))
                m_pending.push_back({now + late.delayMs, late.bytes});
        }
    }

    std::string read(std::chrono::milliseconds wait) override
    {
        const qint64 until = m_clock.elapsed() + wait.count();
        if (m_pending.empty() || m_pending.front().readyAt > until) {
            QThread::msleep(static_cast<unsigned long>(wait.count()));
            return {};
        }
        const qint64 readyIn = m_pending.front().readyAt - m_clock.elapsed();
        if (readyIn > 0)
            QThread::msleep(static_cast<unsigned long>(readyIn));
        const QByteArray chunk = m_pending.front().bytes;
        m_pending.pop_front();
        return chunk.toStdString();
    }

    void discardInput() override
    {
        const qint64 now = m_clock.elapsed();
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), [&](const Chunk &c) { return c.readyAt <= now; }),
                        m_pending.end());
    }

private:
    struct Chunk
    {
        qint64 readyAt;
        QByteArray bytes;
    };
    std::deque<Chunk> m_pending;
    QElapsedTimer m_clock;
    bool m_open = true;
};
