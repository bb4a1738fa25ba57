#pragma once

#include "platform/core/BackgroundCalls.h"
#include "sender/record/SendRecord.h"

#include <QString>

#include <memory>
#include <utility>

// The thread that owns the send record: its journal's one connection and
// the send log. Requests are carried out one at a time in the order they
// came, each in a transaction of its own, so that a check and the start
// of a run made in one request see nothing in between. The window asks
// and continues with the answer on its own thread; it never waits for a
// write to reach the disk. A lane of a channel may wait for its request.
class SendRecordThread
{
public:
    // The journal and the log go into `folder`, or into the data folder.
    explicit SendRecordThread(QString folder = QString());
    // Every request made before is carried out first.
    ~SendRecordThread();
    SendRecordThread(const SendRecordThread &) = delete;
    SendRecordThread &operator=(const SendRecordThread &) = delete;

    // `call(SendRecord &)` on the record's thread; `then` gets its
    // CallOutcome on `context`'s thread (unless the context is gone: the
    // call is carried out all the same). With a null context nobody is
    // told: `then` does not run, and a failure is logged.
    template<typename Call, typename Then> void request(QObject *context, Call call, Then then)
    {
        SendRecord *record = m_record.get();
        m_calls.run(
            context, [record, call = std::move(call)]() mutable { return call(*record); }, std::move(then));
    }

    // The same, made from a lane's thread, which waits for it: its result,
    // or its failure thrown.
    template<typename Call> auto wait(Call call)
    {
        SendRecord *record = m_record.get();
        return m_calls.runAndWait([record, call = std::move(call)]() mutable { return call(*record); });
    }

    QString logFilePath() const { return m_logFilePath; }

private:
    std::unique_ptr<SendRecord> m_record; // used on the thread of m_calls only
    const QString m_logFilePath;
    platform::BackgroundCalls m_calls{QStringLiteral("send record")};
};
