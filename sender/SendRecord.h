#pragma once

#include "sender/SendJournal.h"
#include "sender/SendLog.h"

#include <QDateTime>
#include <QLockFile>
#include <QMutex>
#include <QStringList>

#include <memory>

// The record of every send: the journal, which loses no step, and the send
// log, the operator's view of it, written from the journal. A number is in
// the journal as sending before it is handed over, and its outcome is in
// the journal before its line goes into the log; a line already in the log
// is never written twice, also across a crash. Safe to use from several
// threads (the lanes of the channels and the window).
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
    // Throws platform::Failure with the operator's message.
    void open();
    // The same, where a journal is kept already: a folder that never sent
    // gets no files until it does.
    void openIfKept();

    struct Run
    {
        qint64 id = 0;
        QString channel;
        QString text;
        QStringList numbers;
    };
    // A new run, its numbers queued (or all sending, for one gateway call).
    Run begin(const QString &channel, const QString &text, const QStringList &numbers, SendState initial = SendState::Queued);

    // Before the number is handed over: on the disk when this returns.
    void sending(const Run &run, int position);
    // What became of it, `result` in the operator's words, and the modem
    // that took it: in the journal, then in the log.
    void outcome(const Run &run, int position, SendState state, const QString &result, const QString &device = QString());
    // Every number of a run that is sending ends alike (one gateway call).
    void outcomeOfAll(const Run &run, SendState state, const QString &result);
    // The numbers not tried are not sent; how many. Ends the run's record.
    int stop(const Run &run);
    // Ends the run's record once every number has its outcome.
    void finish(const Run &run);

    // Of `numbers` (a run's list), those that may already have received
    // `text` within the last 30 days.
    struct Earlier
    {
        int already = 0;  // numbers of the list that may have received it
        QDateTime last;   // the latest such send
        QStringList rest; // the other numbers, in list order
    };
    Earlier earlier(const QString &text, const QStringList &numbers);

    static constexpr int kGuardDays = 30;
    static constexpr int kKeptDays = 90;

    // The operator's words for the states the record itself gives.
    static inline const QString kNotSentText = QStringLiteral("未发送");
    static inline const QString kUnknownText = QStringLiteral("结果未知,可能已收到");

    QString logFilePath() const { return m_log.filePath(); }

private:
    SendJournal &journal();
    void writeLines(const QList<SendJournal::Entry> &entries, bool checkTail);
    // Marks the entries whose lines are written as such, now.
    void markWritten();
    // The lines of the run's (0: every run's) outcomes not yet in the log.
    void writeUnlogged(qint64 run);

    QString m_folder;
    QMutex m_mutex;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<SendJournal> m_journal;
    SendLog m_log;
    // Entries whose lines are written, to be marked with the next step.
    QList<SendJournal::Key> m_logged;
};
