#pragma once

#include "platform/sqlite/Database.h"
#include "sender/SendState.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The durable journal of every send, modem or web: each run (channel, text,
// start, and its end once closed) and each of its numbers with its state.
// A state change is on the disk when the call returns (one transaction
// each, synced), so that a crash or a power cut never loses one. Times are
// milliseconds since the epoch. One thread uses it.
//
// The file's layout has a number (PRAGMA user_version); a file of an
// earlier layout is brought up to this one when it is opened, step by step.
class SendJournal
{
public:
    static inline const QString kFileName = QStringLiteral("发送记录.db");
    // The layout this program writes.
    static constexpr int kLayout = 3;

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

    // Opens or creates the journal file, and brings an earlier layout up to
    // this one. Throws platform::Failure, and platform::sqlite::Damaged for
    // a file that is no sound database.
    explicit SendJournal(const QString &path);
    // Throws platform::sqlite::Damaged unless the file is sound.
    void checkSound() { m_db.checkSound(); }

    // A number that may have received a text already, or that an open run
    // holds for it.
    struct Taken
    {
        qint64 last = 0;   // the latest such send
        bool held = false; // queued or being sent by a run not yet closed
    };
    // Each number (trimmed) that may have received `text` since `since`, or
    // that an open run holds (queued or sending) for the same text.
    QHash<QString, Taken> taken(const QString &text, qint64 since);

    // Which of a run's numbers to take.
    enum class Take {
        All,  // every one
        Rest, // all but those taken() names, found in the same transaction
    };
    struct Started
    {
        qint64 run = 0;
        QStringList numbers; // those in the run, in list order
        int leftOut = 0;     // of the list, taken already
    };
    // A new run with its numbers in list order, all in `state`.
    Started startRun(const QString &channel, const QString &text, const QStringList &numbers, SendState state, qint64 at,
                     Take take = Take::All, qint64 since = 0);
    // One number's new state; `logged` are entries whose send-log lines are
    // written meanwhile, marked in the same transaction.
    void setState(Key key, SendState state, const QString &reason, qint64 at, const QList<Key> &logged = {},
                  const QString &device = QString());
    // Every number of the run that is in `from` goes to `to`; how many.
    int setStates(qint64 run, SendState from, SendState to, const QString &reason, qint64 at, const QList<Key> &logged = {});
    void markLogged(const QList<Key> &logged);
    // The run is over: every number has its final state.
    void closeRun(qint64 run, qint64 at);

    // Runs that a process left open: numbers still sending may have been
    // sent (unknown), numbers still queued were not (not sent), and the runs
    // are closed. Call once, before any run of this process starts. How many
    // numbers changed.
    int closeInterruptedRuns(const QString &unknownReason, const QString &notSentReason, qint64 at);

    // Entries of a final state whose send-log line is not yet written, in
    // order; of one run, or of all.
    QList<Entry> unlogged(qint64 run = 0);

    // A past run read back from elsewhere (the send log, for a journal
    // started anew): closed, its lines written already.
    void addPastRun(const QString &channel, const QString &text, const QList<Entry> &numbers);

    // Removes runs started before `before`.
    void forget(qint64 before);

private:
    void migrate();
    void mark(const QList<Key> &logged);

    platform::sqlite::Database m_db;
};
