#include "sender/SendRecord.h"

#include "platform/core/AnsiText.h"
#include "platform/core/Failure.h"
#include "platform/core/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

SendLogLine lineFor(const SendJournal::Entry &entry)
{
    return SendLogLine{
        QDateTime::fromMSecsSinceEpoch(entry.at), entry.channel, entry.number, entry.reason, entry.text, entry.device};
}

} // namespace

SendRecord::SendRecord(QString folder) : m_folder(std::move(folder)), m_log(m_folder) {}

SendRecord::~SendRecord() = default;

void SendRecord::open()
{
    QMutexLocker locker(&m_mutex);
    if (m_journal)
        return;
    const QDir folder(m_folder.isEmpty() ? platform::dataFolder() : m_folder);
    const QString path = folder.filePath(SendJournal::kFileName);
    // One program at a time: a second one would take the first one's
    // number in flight for a crash's.
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError)
            throw platform::Failure(QStringLiteral("另一个短信群发器正在使用发送记录 (%1), 请先关闭它").arg(path));
        throw platform::Failure(QStringLiteral("无法使用发送记录 %1").arg(path));
    }
    auto journal = std::make_unique<SendJournal>(path);
    // Outcomes the last program recorded and had not marked as written to
    // the log: their lines may be there or not. The numbers it left under
    // way are closed now, and their lines are new.
    const QList<SendJournal::Entry> inDoubt = journal->unlogged();
    journal->closeInterruptedRuns(kUnknownText, kNotSentText, now());
    m_journal = std::move(journal);
    m_lock = std::move(lock);
    writeLines(inDoubt, true);
    markWritten();
    writeUnlogged(0);
    m_journal->forget(now() - kKeptDays * kDayMs);
}

void SendRecord::openIfKept()
{
    const QDir folder(m_folder.isEmpty() ? platform::dataFolder() : m_folder);
    if (QFileInfo::exists(folder.filePath(SendJournal::kFileName)))
        open();
}

SendJournal &SendRecord::journal()
{
    if (!m_journal)
        throw platform::Failure(QStringLiteral("发送记录没有打开"));
    return *m_journal;
}

void SendRecord::writeLines(const QList<SendJournal::Entry> &entries, bool checkTail)
{
    if (entries.isEmpty())
        return;
    QList<SendLogLine> lines;
    lines.reserve(entries.size());
    for (const SendJournal::Entry &entry : entries)
        lines << lineFor(entry);
    if (checkTail) {
        // After a crash, the lines written last may be in the log although
        // the journal had not marked them yet: they are not written again.
        // They were the last written, so they are at the log's end; a line
        // there as often as it is in doubt is there already.
        qint64 bytes = 4096;
        for (const SendLogLine &line : lines)
            bytes += SendLog::lineOf(line).size() + 2;
        QHash<QByteArray, int> present;
        for (const QByteArray &line : m_log.tail(bytes).split('\n'))
            ++present[line.endsWith('\r') ? line.chopped(1) : line];
        QList<SendLogLine> missing;
        for (const SendLogLine &line : lines) {
            int &there = present[SendLog::lineOf(line)];
            if (there > 0)
                --there;
            else
                missing << line;
        }
        lines = missing;
    }
    if (!m_log.write(lines))
        return; // not marked: written at the next start
    for (const SendJournal::Entry &entry : entries)
        m_logged << entry.key;
}

void SendRecord::markWritten()
{
    journal().markLogged(m_logged);
    m_logged.clear();
}

void SendRecord::writeUnlogged(qint64 run)
{
    writeLines(journal().unlogged(run), false);
    markWritten();
}

SendRecord::Run SendRecord::begin(const QString &channel, const QString &text, const QStringList &numbers, SendState initial)
{
    QMutexLocker locker(&m_mutex);
    Run run{0, channel, text, numbers};
    run.id = journal().startRun(channel, text, numbers, initial, now());
    return run;
}

void SendRecord::sending(const Run &run, int position)
{
    QMutexLocker locker(&m_mutex);
    journal().setState({run.id, position}, SendState::Sending, QString(), now(), m_logged);
    m_logged.clear();
}

void SendRecord::outcome(const Run &run, int position, SendState state, const QString &result, const QString &device)
{
    QMutexLocker locker(&m_mutex);
    const qint64 at = now();
    journal().setState({run.id, position}, state, result, at, m_logged, device);
    m_logged.clear();
    SendJournal::Entry entry;
    entry.key = {run.id, position};
    entry.channel = run.channel;
    entry.text = run.text;
    entry.number = run.numbers.at(position);
    entry.state = state;
    entry.reason = result;
    entry.device = device;
    entry.at = at;
    writeLines({entry}, false);
}

void SendRecord::outcomeOfAll(const Run &run, SendState state, const QString &result)
{
    QMutexLocker locker(&m_mutex);
    journal().setStates(run.id, SendState::Sending, state, result, now(), m_logged);
    m_logged.clear();
    writeUnlogged(run.id);
}

int SendRecord::stop(const Run &run)
{
    QMutexLocker locker(&m_mutex);
    const int notSent = journal().setStates(run.id, SendState::Queued, SendState::NotSent, kNotSentText, now(), m_logged);
    m_logged.clear();
    writeUnlogged(run.id);
    return notSent;
}

void SendRecord::finish(const Run &)
{
    QMutexLocker locker(&m_mutex);
    markWritten();
}

SendRecord::Earlier SendRecord::earlier(const QString &text, const QStringList &numbers)
{
    QMutexLocker locker(&m_mutex);
    const QHash<QString, qint64> received = journal().mayHaveReceived(text, now() - kGuardDays * kDayMs);
    Earlier earlier;
    qint64 last = 0;
    for (const QString &number : numbers) {
        const auto found = received.constFind(platform::ansi::trimmed(number));
        if (found == received.constEnd()) {
            earlier.rest << number;
            continue;
        }
        ++earlier.already;
        last = qMax(last, found.value());
    }
    if (earlier.already > 0)
        earlier.last = QDateTime::fromMSecsSinceEpoch(last);
    return earlier;
}
