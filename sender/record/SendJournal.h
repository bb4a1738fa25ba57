#pragma once

#include "platform/sqlite/Database.h"
#include "sender/record/DeliveryStatus.h"
#include "sender/record/ReceivedItem.h"
#include "sender/record/SendState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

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
    static constexpr int kLayout = 6;

    // A journal of an earlier layout, where it may not be brought up.
    class EarlierLayout : public platform::Failure
    {
    public:
        using Failure::Failure;
    };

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

    // Opens or creates the journal file, checks that it is sound, and only
    // then brings an earlier layout up to this one: a damaged file is left
    // as it was found. Read-only, it opens a journal that another process
    // writes, and changes nothing: one of an earlier layout throws
    // EarlierLayout. Throws platform::Failure, and platform::sqlite::Damaged
    // for a file that is no sound database.
    using Access = platform::sqlite::Database::Access;
    explicit SendJournal(const QString &path, Access access = Access::Write);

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
        QStringList numbers; // those to send, in list order
        int leftOut = 0;     // of the list, taken already
        int optedOut = 0;    // of the list, left out at the member's wish (in the run as not sent, after the others)
    };
    // A new run with its numbers in list order, all in `state`; numbers on
    // the opt-out list are not sent: they go into the run as not sent
    // ("已退订,未发送").
    Started startRun(const QString &channel, const QString &text, const QStringList &numbers, SendState state, qint64 at,
                     Take take = Take::All, qint64 since = 0);
    // One number's new state; `logged` are entries whose send-log lines are
    // written meanwhile, marked in the same transaction.
    // `reference`: the message reference under which the modem sent it,
    // when its status report can come (-1: none can). `sim`: the SIM that
    // sent it; `handed` when that SIM handed it to the network (sent, may
    // have been, or refused by the network): it counts for the SIM's
    // budgets from `at` on.
    void setState(Key key, SendState state, const QString &reason, qint64 at, const QList<Key> &logged = {},
                  const QString &device = QString(), int reference = -1, const QString &sim = QString(), bool handed = false);
    // What the SIMs handed to the network after `since`, oldest first.
    struct Handed
    {
        QString sim;
        qint64 at = 0;
    };
    QList<Handed> handedSince(qint64 since);
    // How many of them one SIM handed over after `since`.
    int handedCount(const QString &sim, qint64 since);
    // A number that failed goes back to the queue (the network refused it
    // for its SIM, not for itself: another SIM sends it); false when it is
    // not failed.
    bool requeue(Key key, qint64 at);
    // Whether the run waits for a budget or the sending hours: 1 while it
    // does (a run closed so may be taken up again), 0 while it sends, 2
    // once taking it up was offered.
    void setWaiting(qint64 run, int waiting);
    // The channel's last run that was closed while it waited, not offered
    // since, and its numbers never tried (those left out at their members'
    // wish aside), in list order.
    struct Unfinished
    {
        qint64 run = 0;
        QString text;
        QStringList numbers;
    };
    std::optional<Unfinished> unfinished(const QString &channel);
    // The number is about to be handed over: it is sending, unless it is on
    // the opt-out list now (its member replied since the run started): then
    // it is not sent ("已退订,未发送"), its line due. One transaction, so no
    // reply kept meanwhile is missed. True when it is to be handed over.
    bool startSending(Key key, qint64 at, const QList<Key> &logged = {});
    // Every number of the run that is in `from` goes to `to`; how many.
    int setStates(qint64 run, SendState from, SendState to, const QString &reason, qint64 at, const QList<Key> &logged = {});
    void markLogged(const QList<Key> &logged);
    // The run is over: every number has its final state.
    void closeRun(qint64 run, qint64 at);

    // Runs that a process left open: numbers still sending may have been
    // sent (unknown), numbers still queued were not (not sent), and the runs
    // are closed. A number of `simChannel` still sending counts as handed
    // over, at `at`, for every SIM the journal knows. Call once, before any
    // run of this process starts. How many numbers changed.
    int closeInterruptedRuns(const QString &unknownReason, const QString &notSentReason, qint64 at, const QString &simChannel);

    // Entries of a final state whose send-log line is not yet written, in
    // order; of one run, or of all.
    QList<Entry> unlogged(qint64 run = 0);

    // A past run read back from elsewhere (the send log, for a journal
    // started anew): closed, its lines written already.
    void addPastRun(const QString &channel, const QString &text, const QList<Entry> &numbers);

    // --- What the modems received ---

    // Keeps items a modem received, all in one transaction: a status report
    // settles the number it is about (the latest submit since `since` on
    // that modem with its reference and number; none: kept unmatched), a
    // message (or its last part) becomes a reply, and a reply that asks to
    // be left out puts its sender on the list. An item kept before changes
    // nothing.
    struct KeptItem
    {
        bool fresh = false;          // kept now, not before
        std::optional<Key> settled;  // the number a report was about
        std::optional<qint64> reply; // the reply it completed
        bool optOut = false;         // that reply asks to be left out
    };
    QList<KeptItem> keep(const QList<ReceivedItem> &items, qint64 at, qint64 since);

    // Keeps an item a modem received, once: its row, or nullopt when the
    // same item (the same PDU on the same modem) was kept before.
    std::optional<qint64> addReceived(const QString &device, const QString &pdu, int kind, qint64 at);
    // The submit a status report on `device` with `reference` for
    // `recipient` (compared as OptOuts::comparable) is about: the latest
    // one since `since` whose report has not settled it. One whose report
    // did not come within 72 hours still takes it: a report may wait on
    // the modem while the program is closed.
    struct Awaited
    {
        Key key;
        DeliveryStatus::State delivery = DeliveryStatus::State::Waiting;
    };
    std::optional<Awaited> reportedSubmit(const QString &device, int reference, const QString &recipient, qint64 since);
    // What a report (the row `received`) says of the number: in the
    // journal, its send-log line due.
    void setDelivery(Key key, const DeliveryStatus &delivery, qint64 at, qint64 received);
    // Numbers still waiting for their report, sent before `before`: no
    // report came in time. How many.
    int settleUnreported(qint64 before, qint64 at);
    // The report lines due in the send log, as entries whose reason is the
    // report's words and whose time is the report's.
    QList<Entry> unloggedDeliveries();
    void markDeliveriesLogged(const QList<Key> &keys);
    // How the numbers of a run stand: delivered, not delivered, still
    // waiting (the network still tries, or no report came within 72 hours:
    // that says nothing of the delivery).
    struct Deliveries
    {
        int delivered = 0;
        int notDelivered = 0;
        int waiting = 0;
    };
    Deliveries deliveries(qint64 run);
    // The last run of the channel; 0 when none.
    qint64 lastRun(const QString &channel);

    // A part of a message from `sender`; the whole text once every part of
    // it is kept (the parts then go), else nullopt.
    std::optional<QString> addPart(qint64 received, const QString &sender, int concat, int parts, int part, const QString &text);
    struct Reply
    {
        qint64 id = 0;
        QString sender;
        QString text;
        QDateTime sent; // the network's time
        QString device;
        bool optOut = false;
    };
    qint64 addReply(const Reply &reply, qint64 at);
    QList<Reply> unloggedReplies();
    void markRepliesLogged(const QList<qint64> &ids);

    // --- Members who asked to be left out ---
    struct OptOut
    {
        QString number; // OptOuts::comparable
        qint64 at = 0;
        QString text; // what they replied
    };
    void addOptOut(const QString &number, qint64 at, const QString &text);
    // False when the number was not on the list.
    bool removeOptOut(const QString &number);
    QList<OptOut> optOuts();
    // The numbers of the list, as compared.
    QSet<QString> optedOut();

    // Removes runs started before `before`, and what came back before it.
    void forget(qint64 before);

private:
    KeptItem keepOne(const ReceivedItem &item, qint64 at, qint64 since);
    int layoutOf();
    void migrate();
    static QString laterVersionText();
    void mark(const QList<Key> &logged);

    platform::sqlite::Database m_db;
};
