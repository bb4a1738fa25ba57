#pragma once

#include "sender/record/ReceivedItem.h"
#include "sender/record/SendJournal.h"
#include "sender/record/SendJournalLock.h"
#include "sender/record/SendLog.h"
#include "sender/record/SendOutcome.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

// The record of every send: the journal, which loses no step, and the send
// log, the operator's view of it, written from the journal. A number is in
// the journal as sending before it is handed over, and its outcome is in
// the journal before its line goes into the log; a line already in the log
// is never written twice, also across a crash. One thread uses it: the
// program's record thread (SendRecordThread).
class SendRecord
{
public:
    // The journal and the log go into `folder`, or into the data folder
    // when it is empty.
    explicit SendRecord(QString folder = QString());
    ~SendRecord();

    // Opens the journal, once: the journal of one running program at a
    // time. Runs a program left unfinished (it crashed, the power went)
    // are closed: a number that was being sent may have been (结果未知),
    // the ones after it were not (未发送), and the log gets their lines.
    //
    // A journal that cannot be read, or is damaged, is set aside under a
    // name with its time (with its write-ahead log, all files or none, as
    // they were found: it is checked before it is brought up to this
    // layout) and a new one is started, filled again with what the send
    // log holds of the last 30 days, so that the guard still knows what
    // went out. The notice returned then tells the operator, once.
    // Numbers whose report is overdue are not settled here: the modems may
    // hold their reports (settleUnreported(), once they are read).
    // Throws platform::Failure with the operator's message.
    struct Opened
    {
        QString notice; // empty unless the operator should be told
    };
    Opened open();
    // The same, where a journal is kept already: a folder that never sent
    // gets no files until it does.
    Opened openIfKept();

    struct Run
    {
        qint64 id = 0;
        QString channel;
        QString text;
        QStringList numbers; // trimmed, in list order: those to send
        int leftOut = 0;     // of the list asked for: taken already (SendJournal::Take::Rest)
        int optedOut = 0;    // of the list asked for: left out at the member's wish
    };
    // A new run, its numbers queued (or all sending, for one gateway call).
    // With Take::Rest, the numbers that earlier() would count are left out,
    // found in the same transaction as the run starts: nothing can take
    // them in between.
    Run startRun(const QString &channel, const QString &text, const QStringList &numbers,
                 SendJournal::Take take = SendJournal::Take::All, SendState initial = SendState::Queued);

    // Before the number is handed over: on the disk when this returns.
    // A number whose member asked to be left out since the run started is
    // not handed over: it is not sent ("已退订,未发送"), its line in the log.
    enum class Go { Send, OptedOut };
    Go sending(const Run &run, int position);
    // What became of it, and the modem that took it (with the reference
    // its status report will carry, -1: none comes), and its SIM, which
    // handed it to the network or not (`handed`: it counts for the SIM's
    // budgets): in the journal, then in the log.
    void outcome(const Run &run, int position, const SendOutcome &outcome, const QString &device = QString(), int reference = -1,
                 const QString &sim = QString(), bool handed = false);
    // What the SIMs handed to the network in the last `ms` milliseconds.
    QList<SendJournal::Handed> handedWithin(qint64 ms);
    // A number the network refused for its SIM goes back to the queue of
    // its run, to go again on another; false when it had not failed.
    bool requeue(const Run &run, int position);
    // The run waits for a budget or the sending hours, or sends again.
    void setWaiting(const Run &run, bool waiting);
    // The last modem run closed while it waited, and not offered since.
    std::optional<SendJournal::Unfinished> unfinished() { return journal().unfinished(kModemChannel); }
    // It was offered: not again.
    void offered(qint64 run) { journal().setWaiting(run, 2); }
    // Every number of a run that is sending ends alike (one gateway call).
    void outcomeOfAll(const Run &run, const SendOutcome &outcome);
    // A gateway call's numbers wait again, unsent (it waits for the
    // operator's user name and password), and are sending again.
    void requeue(const Run &run);
    void sendingAll(const Run &run);
    // The numbers not tried are not sent; how many. Closes the run.
    int stop(const Run &run, const QString &why = QString());
    // The numbers not tried all end as `outcome` (the modem is gone: each
    // would fail alike); how many. Closes the run.
    int endRest(const Run &run, const SendOutcome &outcome);
    // Closes the run once every number has its outcome, and writes the
    // lines that could not be written before (the log was locked).
    void finish(const Run &run);

    // Of `numbers` (a run's list), those that may already have received
    // `text` within the last 30 days, or that a run under way holds.
    // Numbers that asked to be left out are neither: they are not sent.
    struct Earlier
    {
        int already = 0;  // numbers of the list that may have received it, or are held
        int held = 0;     // of those, held by a run under way
        QDateTime last;   // the latest such send
        QStringList rest; // the other numbers, in list order
        int optedOut = 0; // numbers of the list that asked to be left out
    };
    Earlier earlier(const QString &text, const QStringList &numbers);

    // What the modems received, kept: reports settle their numbers (their
    // lines go into the send log), messages become replies (into
    // "收到的短信.csv"), a reply that asks to be left out puts its sender
    // on the list. Each item once, also when a modem gives it again.
    struct Kept
    {
        QList<int> items;                  // the library's ids of all kept: the modems may let go of them
        QList<qint64> runs;                // runs whose deliveries changed
        QList<SendJournal::Reply> replies; // replies completed
    };
    Kept keep(const QList<ReceivedItem> &items);
    SendJournal::Deliveries deliveries(qint64 run);
    qint64 lastRun(const QString &channel) { return journal().lastRun(channel); }
    QList<SendJournal::OptOut> journalOptOuts() { return journal().optOuts(); }
    // Numbers whose report has not come within 72 hours are settled so;
    // their lines go into the send log. How many.
    int settleUnreported();

    QString replyLogPath() const { return m_replies.filePath(); }
    // The record's clock, in milliseconds since the epoch; a test's own.
    void setClockForTesting(std::function<qint64()> clock) { m_clock = std::move(clock); }

    static constexpr int kGuardDays = 30;
    static constexpr int kKeptDays = 90;

    QString logFilePath() const { return m_log.filePath(); }

private:
    QString folderPath() const;
    SendJournal &journal();
    void openJournal(const QString &path, QString &notice);
    void refillFromLog(SendJournal &journal);
    // Writes the entries' lines; the keys of those in the log now.
    QList<SendJournal::Key> writeLines(const QList<SendJournal::Entry> &entries, bool checkTail);
    // Marks the entries whose lines are written as such, now.
    void markWritten();
    // The lines of the run's (0: every run's) outcomes not yet in the log.
    void writeUnlogged(qint64 run);

    qint64 now() const;
    SendJournal::Entry entryOf(const Run &run, int position, const SendOutcome &outcome, const QString &device, qint64 at) const;
    void writeDeliveries();
    void writeReplies(bool checkTail);

    QString m_folder;
    std::unique_ptr<SendJournalLock> m_lock;
    std::unique_ptr<SendJournal> m_journal;
    SendLog m_log;
    CsvLog m_replies; // 收到的短信.csv
    std::function<qint64()> m_clock;
    // Entries whose lines are written, to be marked with the next step.
    QList<SendJournal::Key> m_logged;
};
