#include "sender/SendJournal.h"

#include "platform/core/AnsiText.h"

namespace {

using platform::sqlite::Database;

// Sent, Failed, Unknown and NotSent: the states a number ends in.
constexpr int kFirstFinal = static_cast<int>(SendState::Sent);

} // namespace

SendJournal::SendJournal(const QString &path) : m_db(path)
{
    m_db.exec("CREATE TABLE IF NOT EXISTS runs ("
              " id INTEGER PRIMARY KEY,"
              " channel TEXT NOT NULL,"
              " text TEXT NOT NULL,"
              " started INTEGER NOT NULL);"
              "CREATE INDEX IF NOT EXISTS runs_by_text ON runs(text);"
              "CREATE TABLE IF NOT EXISTS numbers ("
              " run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
              " position INTEGER NOT NULL,"
              " number TEXT NOT NULL,"
              " state INTEGER NOT NULL,"
              " reason TEXT NOT NULL DEFAULT '',"
              " device TEXT NOT NULL DEFAULT '',"
              " at INTEGER NOT NULL,"
              " logged INTEGER NOT NULL DEFAULT 0,"
              " PRIMARY KEY (run, position)) WITHOUT ROWID;"
              "CREATE INDEX IF NOT EXISTS numbers_unlogged ON numbers(logged) WHERE logged = 0;");
    // Journals from before the device was recorded.
    bool hasDevice = false;
    auto columns = m_db.prepare("PRAGMA table_info(numbers)");
    while (columns.step())
        hasDevice = hasDevice || columns.text(1) == QLatin1String("device");
    if (!hasDevice)
        m_db.exec("ALTER TABLE numbers ADD COLUMN device TEXT NOT NULL DEFAULT ''");
}

qint64 SendJournal::startRun(const QString &channel, const QString &text, const QStringList &numbers, SendState state, qint64 at)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("INSERT INTO runs (channel, text, started) VALUES (?1, ?2, ?3)")
        .bind(1, channel)
        .bind(2, text)
        .bind(3, at)
        .run();
    const qint64 run = m_db.lastInsertId();
    auto insert = m_db.prepare("INSERT INTO numbers (run, position, number, state, at) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (int position = 0; position < numbers.size(); ++position)
        insert.bind(1, run).bind(2, position).bind(3, numbers.at(position)).bind(4, static_cast<int>(state)).bind(5, at).run();
    transaction.commit();
    return run;
}

void SendJournal::mark(const QList<Key> &logged)
{
    if (logged.isEmpty())
        return;
    auto update = m_db.prepare("UPDATE numbers SET logged = 1 WHERE run = ?1 AND position = ?2");
    for (const Key &key : logged)
        update.bind(1, key.run).bind(2, key.position).run();
}

void SendJournal::setState(Key key, SendState state, const QString &reason, qint64 at, const QList<Key> &logged,
                           const QString &device)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("UPDATE numbers SET state = ?3, reason = ?4, at = ?5, device = ?6 WHERE run = ?1 AND position = ?2")
        .bind(1, key.run)
        .bind(2, key.position)
        .bind(3, static_cast<int>(state))
        .bind(4, reason)
        .bind(5, at)
        .bind(6, device)
        .run();
    mark(logged);
    transaction.commit();
}

int SendJournal::setStates(qint64 run, SendState from, SendState to, const QString &reason, qint64 at, const QList<Key> &logged)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("UPDATE numbers SET state = ?3, reason = ?4, at = ?5 WHERE run = ?1 AND state = ?2")
        .bind(1, run)
        .bind(2, static_cast<int>(from))
        .bind(3, static_cast<int>(to))
        .bind(4, reason)
        .bind(5, at)
        .run();
    const int changed = m_db.changes();
    mark(logged);
    transaction.commit();
    return changed;
}

void SendJournal::markLogged(const QList<Key> &logged)
{
    if (logged.isEmpty())
        return;
    Database::Transaction transaction(m_db);
    mark(logged);
    transaction.commit();
}

int SendJournal::closeInterruptedRuns(const QString &unknownReason, const QString &notSentReason, qint64 at)
{
    Database::Transaction transaction(m_db);
    auto update = m_db.prepare("UPDATE numbers SET state = ?2, reason = ?3, at = ?4 WHERE state = ?1");
    update.bind(1, static_cast<int>(SendState::Sending))
        .bind(2, static_cast<int>(SendState::Unknown))
        .bind(3, unknownReason)
        .bind(4, at);
    update.run();
    int changed = m_db.changes();
    update.bind(1, static_cast<int>(SendState::Queued))
        .bind(2, static_cast<int>(SendState::NotSent))
        .bind(3, notSentReason)
        .bind(4, at);
    update.run();
    changed += m_db.changes();
    transaction.commit();
    return changed;
}

QList<SendJournal::Entry> SendJournal::unlogged(qint64 run)
{
    auto select = m_db.prepare("SELECT n.run, n.position, r.channel, r.text, n.number, n.state, n.reason, n.at, n.device"
                               " FROM numbers n JOIN runs r ON r.id = n.run"
                               " WHERE n.logged = 0 AND n.state >= ?1 AND (?2 = 0 OR n.run = ?2)"
                               " ORDER BY n.run, n.position");
    select.bind(1, kFirstFinal).bind(2, run);
    QList<Entry> entries;
    while (select.step()) {
        Entry e;
        e.key = {select.integer(0), static_cast<int>(select.integer(1))};
        e.channel = select.text(2);
        e.text = select.text(3);
        e.number = select.text(4);
        e.state = static_cast<SendState>(select.integer(5));
        e.reason = select.text(6);
        e.at = select.integer(7);
        e.device = select.text(8);
        entries << e;
    }
    return entries;
}

QHash<QString, qint64> SendJournal::mayHaveReceived(const QString &text, qint64 since)
{
    auto select = m_db.prepare("SELECT n.number, MAX(n.at) FROM numbers n JOIN runs r ON r.id = n.run"
                               " WHERE r.text = ?1 AND n.state IN (?2, ?3, ?4) AND n.at >= ?5 GROUP BY n.number");
    select.bind(1, text)
        .bind(2, static_cast<int>(SendState::Sending))
        .bind(3, static_cast<int>(SendState::Sent))
        .bind(4, static_cast<int>(SendState::Unknown))
        .bind(5, since);
    QHash<QString, qint64> received;
    while (select.step()) {
        const QString number = platform::ansi::trimmed(select.text(0));
        qint64 &last = received[number];
        last = qMax(last, select.integer(1));
    }
    return received;
}

void SendJournal::forget(qint64 before)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("DELETE FROM runs WHERE started < ?1").bind(1, before).run();
    transaction.commit();
}
