#pragma once

#include "platform/sqlite/Database.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// What became of one number of a send.
enum class SendState : int {
    Queued = 0,  // not tried yet
    Sending = 1, // handed to the modem library or the gateway: may be on its way
    Sent = 2,
    Failed = 3,
    Unknown = 4, // may have been sent: no confirmation came
    NotSent = 5, // never tried: the run stopped before it
};

// The durable journal of every send, modem or web: each run (channel, text,
// start) and each of its numbers with its state. A state change is on the
// disk when the call returns (one transaction each, synced), so that a
// crash or a power cut never loses one. Times are milliseconds since the
// epoch. One thread at a time; the caller serialises.
class SendJournal
{
public:
    static inline const QString kFileName = QStringLiteral("发送记录.db");

    struct Key
    {
        qint64 run = 0;
        int position = 0;
    };
    struct Entry
    {
        Key key;
        QString channel;
        QString text;
        QString number;
        SendState state = SendState::Queued;
        QString reason;
        QString device;
        qint64 at = 0;
    };

    // Opens or creates the journal file. Throws platform::Failure.
    explicit SendJournal(const QString &path);

    // A new run with its numbers in list order, all in `state`; its id.
    qint64 startRun(const QString &channel, const QString &text, const QStringList &numbers, SendState state, qint64 at);
    // One number's new state; `logged` are entries whose send-log lines are
    // written meanwhile, marked in the same transaction.
    void setState(Key key, SendState state, const QString &reason, qint64 at, const QList<Key> &logged = {},
                  const QString &device = QString());
    // Every number of the run that is in `from` goes to `to`; how many.
    int setStates(qint64 run, SendState from, SendState to, const QString &reason, qint64 at, const QList<Key> &logged = {});
    void markLogged(const QList<Key> &logged);

    // Runs that a process left unfinished: numbers still sending may have
    // been sent (unknown), numbers still queued were not (not sent). Call
    // once, before any run of this process starts. How many changed.
    int closeInterruptedRuns(const QString &unknownReason, const QString &notSentReason, qint64 at);

    // Entries of a final state whose send-log line is not yet written, in
    // order; of one run, or of all.
    QList<Entry> unlogged(qint64 run = 0);

    // Each number (trimmed) that may have received `text` since `since`,
    // with the time of its latest such send.
    QHash<QString, qint64> mayHaveReceived(const QString &text, qint64 since);

    // Removes runs started before `before`.
    void forget(qint64 before);

private:
    void mark(const QList<Key> &logged);

    platform::sqlite::Database m_db;
};
