#include "sender/record/SendRecord.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"
#include "sender/record/OptOuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// A send log read back, at most this much of each file (its end): a file
// is started anew at 16 MiB, and one write may take it past that.
constexpr qint64 kMaxLogReadBytes = 2 * SendLog::kMaxFileBytes;

// A report's waits are long: the network keeps trying a phone that is off
// for days. A report pairs with a submit of this many days at most.
constexpr qint64 kReportDays = 5;

SendLogLine lineFor(const SendJournal::Entry &entry)
{
    return SendLogLine{QDateTime::fromMSecsSinceEpoch(entry.at),
                       entry.channel,
                       entry.number,
                       entry.reason,
                       entry.text,
                       entry.device,
                       entry.key.run,
                       entry.key.position};
}

// Another process may hold the journal for a moment: ostrel-optout for its
// one change.
constexpr int kLockWaitMs = 3000;

// The journal's files, in the order they are set aside: its write-ahead
// log before the file itself, so that a new journal at the old name can
// never meet the old one's log.
constexpr const char *kJournalFiles[] = {"-shm", "-wal", ""};

QString whyNotRenamed(QFile &file, const QString &to)
{
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink())
        return QStringLiteral("已有同名的文件 %1").arg(to);
    return file.errorString();
}

// Moves the journal at `path` with its write-ahead log to `aside`, all its
// files or none: when one cannot be moved, those moved go back. Throws
// platform::Failure with why, in words.
void setAside(const QString &path, const QString &aside)
{
    QStringList moved; // suffixes
    for (const char *suffix : kJournalFiles) {
        const QString from = path + QLatin1String(suffix);
        const QString to = aside + QLatin1String(suffix);
        if (!QFileInfo(from).exists())
            continue;
        QFile file(from);
        // QFile never replaces a file that is there.
        if (file.rename(to)) {
            moved.prepend(QLatin1String(suffix));
            continue;
        }
        const QString why = whyNotRenamed(file, to);
        QStringList stranded;
        for (const QString &back : moved) {
            QFile again(aside + back);
            if (!again.rename(path + back))
                stranded << QStringLiteral("%1 (%2)").arg(aside + back, again.errorString());
        }
        QString message = QStringLiteral("发送记录 %1 已损坏, 但无法改名保存: %2 无法改名为 %3: %4。\n")
                              .arg(QFileInfo(path).fileName(), from, to, why);
        if (stranded.isEmpty())
            message += QStringLiteral("它的文件都还在原处, 没有丢失。");
        else
            message += QStringLiteral("已改名的文件无法改回原名, 它们在 %1, 没有丢失。").arg(stranded.join(QStringLiteral(", ")));
        throw platform::Failure(message + QStringLiteral("请关闭使用它的程序, 或移走同名的文件后再试"));
    }
}

QByteArray fileEnd(const QString &path, qint64 bytes, bool *wholeFile)
{
    QFile file(path);
    *wholeFile = true;
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    if (file.size() > bytes) {
        file.seek(file.size() - bytes);
        *wholeFile = false;
    }
    return file.read(bytes);
}

} // namespace

SendRecord::SendRecord(QString folder)
    : m_folder(std::move(folder))
    , m_log(m_folder)
    , m_replies(m_folder, QStringLiteral("收到的短信"), "时间,号码,内容,设备")
{}

qint64 SendRecord::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

SendRecord::~SendRecord() = default;

QString SendRecord::folderPath() const
{
    return m_folder.isEmpty() ? platform::dataFolder() : m_folder;
}

SendRecord::Opened SendRecord::open()
{
    if (m_journal)
        return {};
    const QDir folder(folderPath());
    const QString path = folder.filePath(SendJournal::kFileName);
    // One program at a time: a second one would take the first one's
    // number in flight for a crash's.
    auto lock = std::make_unique<SendJournalLock>(path);
    switch (lock->take(kLockWaitMs)) {
    case SendJournalLock::Taken::Yes: break;
    case SendJournalLock::Taken::HeldElsewhere:
        throw platform::Failure(QStringLiteral("另一个短信群发器正在使用发送记录 (%1), 请先关闭它").arg(path));
    case SendJournalLock::Taken::Failed: throw platform::Failure(QStringLiteral("无法使用发送记录 %1").arg(path));
    }
    Opened opened;
    m_lock = std::move(lock);
    try {
        openJournal(path, opened.notice);
    } catch (...) {
        m_journal.reset();
        m_lock.reset();
        throw;
    }
    return opened;
}

void SendRecord::openJournal(const QString &path, QString &notice)
{
    std::unique_ptr<SendJournal> journal;
    QList<SendJournal::Entry> inDoubt;
    for (int attempt = 0;; ++attempt) {
        try {
            // Checked before it is brought up to this layout: a damaged
            // one is set aside as it was found.
            journal = std::make_unique<SendJournal>(path);
            // Outcomes the last program recorded and had not marked as
            // written to the log: their lines may be there or not. The
            // numbers it left under way are closed now, and their lines are
            // new.
            inDoubt = journal->unlogged();
            journal->closeInterruptedRuns(SendOutcome::kUnknownText, SendOutcome::kNotSentText, now(), kModemChannel);
            break;
        } catch (const platform::sqlite::Damaged &) {
            journal.reset();
            if (attempt > 0)
                throw; // the new journal too: the disk itself fails
        }
        // What SQLite cannot read is kept as it is, beside; the new journal
        // learns from the send log what went out.
        const QString when = QDateTime::fromMSecsSinceEpoch(now()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString aside = QDir(folderPath()).filePath(QStringLiteral("发送记录-损坏-%1.db").arg(when));
        setAside(path, aside);
        auto fresh = std::make_unique<SendJournal>(path);
        refillFromLog(*fresh);
        fresh.reset();
        notice = QStringLiteral("发送记录 %1 已损坏, 无法读取。\n原来的文件已改名保存为 %2, 并已新建发送记录。\n"
                                "发送记录.csv 中的记录没有丢失: 最近%3天发过的短信, 再发给同样的号码时仍会提示。")
                     .arg(SendJournal::kFileName, aside)
                     .arg(kGuardDays);
    }
    m_journal = std::move(journal);
    m_logged << writeLines(inDoubt, true);
    markWritten();
    writeUnlogged(0);
    writeDeliveries();
    writeReplies(true);
    m_journal->forget(now() - kKeptDays * kDayMs);
}

void SendRecord::refillFromLog(SendJournal &journal)
{
    // Each run of the log (or each text and channel, for lines of no run)
    // comes back closed, with the numbers that may have the text.
    const qint64 since = now() - kGuardDays * kDayMs;
    struct Past
    {
        QString channel;
        QString text;
        QList<SendJournal::Entry> numbers;
    };
    QList<Past> runs;
    QHash<QString, int> byKey;
    for (const QString &file : m_log.filesSince(QDateTime::fromMSecsSinceEpoch(since))) {
        bool wholeFile = true;
        const QByteArray bytes = fileEnd(file, kMaxLogReadBytes, &wholeFile);
        for (const QStringList &fields : CsvLog::linesOfEnd(bytes, wholeFile)) {
            const std::optional<SendLogLine> line = SendLog::parse(fields);
            if (!line || line->when.toMSecsSinceEpoch() < since)
                continue;
            const std::optional<SendState> state = SendOutcome::mayHaveArrived(line->result);
            if (!state)
                continue;
            const QString key = line->run > 0 ? QStringLiteral("run %1").arg(line->run)
                                              : QStringLiteral("text %1\n%2").arg(line->channel, line->text);
            auto found = byKey.constFind(key);
            if (found == byKey.constEnd()) {
                found = byKey.insert(key, static_cast<int>(runs.size()));
                runs.append(Past{line->channel, line->text, {}});
            }
            SendJournal::Entry entry;
            entry.number = platform::ansi::trimmed(line->number);
            entry.state = *state;
            entry.reason = line->result;
            entry.device = line->device;
            entry.at = line->when.toMSecsSinceEpoch();
            runs[found.value()].numbers << entry;
        }
    }
    for (const Past &past : runs)
        journal.addPastRun(past.channel, past.text, past.numbers);
}

SendRecord::Opened SendRecord::openIfKept()
{
    const QDir folder(folderPath());
    if (QFileInfo::exists(folder.filePath(SendJournal::kFileName)))
        return open();
    return {};
}

SendJournal &SendRecord::journal()
{
    if (!m_journal)
        throw platform::Failure(QStringLiteral("发送记录没有打开"));
    return *m_journal;
}

QList<SendJournal::Key> SendRecord::writeLines(const QList<SendJournal::Entry> &entries, bool checkTail)
{
    if (entries.isEmpty())
        return {};
    QList<SendLogLine> lines;
    lines.reserve(entries.size());
    QList<SendJournal::Key> already;
    if (checkTail) {
        // After a crash, the lines written last may be in the log although
        // the journal had not marked them yet: they are not written again.
        // They were the last written, so they are at the log's end; each
        // line names the run and place it comes from.
        qint64 bytes = 4096;
        for (const SendJournal::Entry &entry : entries)
            bytes += SendLog::lineOf(lineFor(entry)).size() + 2;
        bool wholeFile = true;
        const QByteArray tail = fileEnd(m_log.filePath(), bytes, &wholeFile);
        // A line by its run and place, and its words: a number may have
        // two, a report's 暂未送达 and then 已送达, or a refusal for its
        // SIM and then the send on another.
        QSet<QString> present;
        const auto keyOf = [](qint64 run, int position, const QString &result) {
            return QStringLiteral("%1:%2:%3").arg(run).arg(position).arg(result);
        };
        for (const QStringList &fields : CsvLog::linesOfEnd(tail, wholeFile)) {
            if (const std::optional<SendLogLine> line = SendLog::parse(fields); line && line->run > 0)
                present.insert(keyOf(line->run, line->position, line->result));
        }
        for (const SendJournal::Entry &entry : entries) {
            if (present.contains(keyOf(entry.key.run, entry.key.position, entry.reason)))
                already << entry.key;
            else
                lines << lineFor(entry);
        }
    } else {
        for (const SendJournal::Entry &entry : entries)
            lines << lineFor(entry);
    }
    if (!m_log.write(lines))
        return already; // not marked: written at the end of the run, or at the next start
    QList<SendJournal::Key> written;
    written.reserve(entries.size());
    for (const SendJournal::Entry &entry : entries)
        written << entry.key;
    return written;
}

void SendRecord::writeDeliveries()
{
    // After a crash a report's line may be there already.
    journal().markDeliveriesLogged(writeLines(journal().unloggedDeliveries(), true));
}

void SendRecord::writeReplies(bool checkTail)
{
    const QList<SendJournal::Reply> replies = journal().unloggedReplies();
    if (replies.isEmpty())
        return;
    QList<QByteArray> lines;
    QList<qint64> ids;
    for (const SendJournal::Reply &reply : replies) {
        lines << CsvLog::field(reply.sent.toString(CsvLog::kTimeFormat)) + ',' + CsvLog::field(reply.sender) + ','
                + CsvLog::field(reply.text) + ',' + CsvLog::field(reply.device);
        ids << reply.id;
    }
    if (checkTail) {
        // The lines written last before a crash, as often as they are there.
        qint64 bytes = 4096;
        for (const QByteArray &line : lines)
            bytes += line.size() + 2;
        QHash<QByteArray, int> present;
        for (const QByteArray &line : m_replies.tail(bytes).split('\n'))
            ++present[line.endsWith('\r') ? line.chopped(1) : line];
        QList<QByteArray> missing;
        for (const QByteArray &line : lines) {
            int &there = present[line];
            if (there > 0)
                --there;
            else
                missing << line;
        }
        lines = missing;
    }
    if (lines.isEmpty() || m_replies.append(lines, QDateTime::fromMSecsSinceEpoch(now())))
        journal().markRepliesLogged(ids);
}

SendRecord::Kept SendRecord::keep(const QList<ReceivedItem> &items)
{
    Kept kept;
    const qint64 at = now();
    for (const ReceivedItem &item : items) {
        if (item.kind == ReceivedItem::Kind::Unreadable)
            qWarning("sms: an item %s received could not be read, kept aside: %s (%s)", qPrintable(item.device),
                     qPrintable(item.why), qPrintable(item.pdu.left(64)));
        kept.items << item.id;
    }
    // One transaction for the batch: on the disk together, before the
    // modems let go of any of them.
    for (const SendJournal::KeptItem &one : journal().keep(items, at, at - kReportDays * kDayMs)) {
        if (one.settled && !kept.runs.contains(one.settled->run))
            kept.runs << one.settled->run;
    }
    writeDeliveries();
    const QList<SendJournal::Reply> replies = journal().unloggedReplies();
    writeReplies(false);
    kept.replies = replies;
    return kept;
}

SendJournal::Deliveries SendRecord::deliveries(qint64 run)
{
    return journal().deliveries(run);
}

int SendRecord::settleUnreported()
{
    const int settled = journal().settleUnreported(now() - DeliveryStatus::kNoReportHours * 60 * 60 * 1000LL, now());
    if (settled > 0)
        writeDeliveries();
    return settled;
}

void SendRecord::markWritten()
{
    journal().markLogged(m_logged);
    m_logged.clear();
}

void SendRecord::writeUnlogged(qint64 run)
{
    markWritten(); // those written already are not in doubt
    m_logged << writeLines(journal().unlogged(run), false);
    markWritten();
}

SendRecord::Run SendRecord::startRun(const QString &channel, const QString &text, const QStringList &numbers,
                                     SendJournal::Take take, SendState initial)
{
    QStringList trimmed;
    trimmed.reserve(numbers.size());
    for (const QString &number : numbers)
        trimmed << platform::ansi::trimmed(number);
    const SendJournal::Started started =
        journal().startRun(channel, text, trimmed, initial, now(), take, now() - kGuardDays * kDayMs);
    // The numbers left out at their members' wish are in the log at once.
    if (started.optedOut > 0)
        writeUnlogged(started.run);
    return Run{started.run, channel, text, started.numbers, started.leftOut, started.optedOut};
}

SendRecord::Go SendRecord::sending(const Run &run, int position)
{
    const qint64 at = now();
    const bool go = journal().startSending({run.id, position}, at, m_logged);
    m_logged.clear();
    if (go)
        return Go::Send;
    // Its line at once, as for the numbers left out when the run started.
    m_logged << writeLines({entryOf(run, position, {SendState::NotSent, OptOuts::kLeftOutText}, QString(), at)}, false);
    return Go::OptedOut;
}

SendJournal::Entry SendRecord::entryOf(const Run &run, int position, const SendOutcome &outcome, const QString &device,
                                       qint64 at) const
{
    SendJournal::Entry entry;
    entry.key = {run.id, position};
    entry.channel = run.channel;
    entry.text = run.text;
    entry.number = run.numbers.at(position);
    entry.state = outcome.state;
    entry.reason = outcome.words;
    entry.device = device;
    entry.at = at;
    return entry;
}

void SendRecord::outcome(const Run &run, int position, const SendOutcome &outcome, const QString &device, int reference,
                         const QString &sim, bool handed)
{
    const qint64 at = now();
    journal().setState({run.id, position}, outcome.state, outcome.words, at, m_logged, device, reference, sim, handed);
    m_logged.clear();
    m_logged << writeLines({entryOf(run, position, outcome, device, at)}, false);
}

QList<SendJournal::Handed> SendRecord::handedWithin(qint64 ms)
{
    return journal().handedSince(now() - ms);
}

bool SendRecord::requeue(const Run &run, int position)
{
    return journal().requeue({run.id, position}, now());
}

void SendRecord::setWaiting(const Run &run, bool waiting)
{
    journal().setWaiting(run.id, waiting ? 1 : 0);
}

void SendRecord::outcomeOfAll(const Run &run, const SendOutcome &outcome)
{
    journal().setStates(run.id, SendState::Sending, outcome.state, outcome.words, now(), m_logged);
    m_logged.clear();
    writeUnlogged(run.id);
}

void SendRecord::requeue(const Run &run)
{
    journal().setStates(run.id, SendState::Sending, SendState::Queued, QString(), now(), m_logged);
    m_logged.clear();
}

void SendRecord::sendingAll(const Run &run)
{
    journal().setStates(run.id, SendState::Queued, SendState::Sending, QString(), now(), m_logged);
    m_logged.clear();
}

int SendRecord::stop(const Run &run, const QString &why)
{
    return endRest(run, SendOutcome::notSent(why));
}

int SendRecord::endRest(const Run &run, const SendOutcome &outcome)
{
    const int count = journal().setStates(run.id, SendState::Queued, outcome.state, outcome.words, now(), m_logged);
    m_logged.clear();
    finish(run);
    return count;
}

void SendRecord::finish(const Run &run)
{
    journal().closeRun(run.id, now());
    // Every run's: a line that could not be written before gets another try.
    writeUnlogged(0);
}

SendRecord::Earlier SendRecord::earlier(const QString &text, const QStringList &numbers)
{
    const QHash<QString, SendJournal::Taken> taken = journal().taken(text, now() - kGuardDays * kDayMs);
    const QSet<QString> optedOut = journal().optedOut();
    Earlier earlier;
    qint64 last = 0;
    for (const QString &number : numbers) {
        if (optedOut.contains(OptOuts::comparable(number))) {
            ++earlier.optedOut;
            continue;
        }
        const auto found = taken.constFind(platform::ansi::trimmed(number));
        if (found == taken.constEnd()) {
            earlier.rest << number;
            continue;
        }
        ++earlier.already;
        if (found->held)
            ++earlier.held;
        last = qMax(last, found->last);
    }
    if (earlier.already > 0)
        earlier.last = QDateTime::fromMSecsSinceEpoch(last);
    return earlier;
}
