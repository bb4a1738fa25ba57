#include "sender/SendJournal.h"

#include "platform/core/AnsiText.h"

namespace {

using platform::sqlite::Database;

// Sent, Failed, Unknown and NotSent: the states a number ends in.
constexpr int kFirstFinal = static_cast<int>(SendState::Sent);

// These numbers are written to disk and compared in SQL, so an enum value must keep its number
// once journals exist. Layout 3 refuses a state outside 0 to 5.
int stored(SendState state)
{
    return static_cast<int>(state);
}

// The layouts, each from the one before. Layout 1 was the first journal,
// layout 2 added the modem of each send.
const char *const kLayout1 = "CREATE TABLE IF NOT EXISTS runs ("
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
                             " at INTEGER NOT NULL,"
                             " logged INTEGER NOT NULL DEFAULT 0,"
                             " PRIMARY KEY (run, position)) WITHOUT ROWID;"
                             "CREATE INDEX IF NOT EXISTS numbers_unlogged ON numbers(logged) WHERE logged = 0;";

// SQLite adds a NOT NULL column to a table with rows only if it has a default that is not null;
// older sends therefore show an empty device.
const char *const kLayout2 = "ALTER TABLE numbers ADD COLUMN device TEXT NOT NULL DEFAULT ''";

// Each run gets its end (runs a crash left open keep none, and are closed
// at the next start), and the states what they may be: the numbers are
// copied into a table that checks them.
const char *const kLayout3 = "ALTER TABLE runs ADD COLUMN closed INTEGER;"
                             "UPDATE runs SET closed = COALESCE((SELECT MAX(at) FROM numbers WHERE run = runs.id), started)"
                             " WHERE NOT EXISTS (SELECT 1 FROM numbers WHERE run = runs.id AND state IN (0, 1));"
                             "CREATE TABLE numbers_checked ("
                             " run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
                             " position INTEGER NOT NULL,"
                             " number TEXT NOT NULL,"
                             " state INTEGER NOT NULL CHECK (state BETWEEN 0 AND 5),"
                             " reason TEXT NOT NULL DEFAULT '',"
                             " at INTEGER NOT NULL,"
                             " logged INTEGER NOT NULL DEFAULT 0 CHECK (logged IN (0, 1)),"
                             " device TEXT NOT NULL DEFAULT '',"
                             " PRIMARY KEY (run, position)) WITHOUT ROWID;"
                             "INSERT INTO numbers_checked (run, position, number, state, reason, at, logged, device)"
                             " SELECT run, position, number, state, reason, at, logged <> 0, device FROM numbers"
                             " WHERE state BETWEEN 0 AND 5 AND run IN (SELECT id FROM runs);"
                             "DROP TABLE numbers;"
                             "ALTER TABLE numbers_checked RENAME TO numbers;"
                             "CREATE INDEX numbers_unlogged ON numbers(logged) WHERE logged = 0;"
                             "CREATE INDEX runs_open ON runs(closed) WHERE closed IS NULL;";

// sqlite_master has a row for each table of the file, so one successful step means that the table
// exists.
bool hasTable(Database &db, const char *name)
{
    auto select = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    select.bind(1, QString::fromLatin1(name));
    return select.step();
}

bool hasColumn(Database &db, const char *table, const char *column)
{
    auto columns = db.prepare(QByteArray(QByteArray("PRAGMA table_info(") + table + ')').constData());
    while (columns.step()) {
        // Column 1 of a table_info row is the column's name; column 0 is its index.
        if (columns.text(1) == QLatin1String(column))
            return true;
    }
    return false;
}

} // namespace

SendJournal::SendJournal(const QString &path) : m_db(path)
{
    migrate();
}

void SendJournal::migrate()
{
    int layout = m_db.userVersion();
    if (layout == 0) {
        // Journals from before the layout was numbered: 1 or 2 by their
        // columns, or a new file.
        if (!hasTable(m_db, "numbers"))
            layout = 0;
        else
            layout = hasColumn(m_db, "numbers", "device") ? 2 : 1;
    }
    if (layout > kLayout)
        throw platform::Failure(
            QStringLiteral("发送记录 %1 是新版本的短信群发器写的, 这个版本无法使用它").arg(SendJournal::kFileName));
    if (layout == kLayout)
        return;
    const char *const steps[] = {kLayout1, kLayout2, kLayout3};
    Database::Transaction transaction(m_db);
    for (int next = layout + 1; next <= kLayout; ++next)
        m_db.exec(steps[next - 1]);
    m_db.setUserVersion(kLayout);
    transaction.commit();
}

// A number can match in several runs, so its rows are folded into one Taken. With since = 1000,
// sends at 900 and 1200 in closed runs give last = 1200 and held = false, as the older row does
// not match. A row held by an open run matches however old it is.
QHash<QString, SendJournal::Taken> SendJournal::taken(const QString &text, qint64 since)
{
    // Held: queued or sending in a run not closed; may have it: sending,
    // sent or unknown since `since`.
    auto select = m_db.prepare("SELECT n.number, n.at, r.closed IS NULL AND n.state IN (?2, ?3)"
                               " FROM runs r JOIN numbers n ON n.run = r.id"
                               " WHERE r.text = ?1 AND ((r.closed IS NULL AND n.state IN (?2, ?3))"
                               " OR (n.state IN (?3, ?4, ?5) AND n.at >= ?6))");
    select.bind(1, text)
        .bind(2, stored(SendState::Queued))
        .bind(3, stored(SendState::Sending))
        .bind(4, stored(SendState::Sent))
        .bind(5, stored(SendState::Unknown))
        .bind(6, since);
    QHash<QString, Taken> taken;
    while (select.step()) {
        // The trimmed number is the key, and startRun trims before it looks one up; the two must
        // stay alike. A key seen first starts from last = 0 and held = false.
        Taken &t = taken[platform::ansi::trimmed(select.text(0))];
        // The rows come in no set order, so the latest time is picked here, and one held row is
        // enough to make the number held.
        t.last = qMax(t.last, select.integer(1));
        t.held = t.held || select.integer(2) != 0;
    }
    return taken;
}

SendJournal::Started SendJournal::startRun(const QString &channel, const QString &text, const QStringList &numbers,
                                           SendState state, qint64 at, Take take, qint64 since)
{
    Database::Transaction transaction(m_db);
    Started started;
    if (take == Take::Rest) {
        const QHash<QString, Taken> already = taken(text, since);
        for (const QString &number : numbers) {
            if (already.contains(platform::ansi::trimmed(number)))
                ++started.leftOut;
            else
                started.numbers << number;
        }
    } else {
        started.numbers = numbers;
    }
    m_db.prepare("INSERT INTO runs (channel, text, started) VALUES (?1, ?2, ?3)")
        .bind(1, channel)
        .bind(2, text)
        .bind(3, at)
        .run();
    started.run = m_db.lastInsertId();
    auto insert = m_db.prepare("INSERT INTO numbers (run, position, number, state, at) VALUES (?1, ?2, ?3, ?4, ?5)");
    for (int position = 0; position < started.numbers.size(); ++position)
        insert.bind(1, started.run)
            .bind(2, position)
            .bind(3, started.numbers.at(position))
            .bind(4, stored(state))
            .bind(5, at)
            .run();
    transaction.commit();
    return started;
}

// Opens no transaction: setState, setStates and markLogged call it inside theirs. A key without a
// row changes nothing.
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
        .bind(3, stored(state))
        .bind(4, reason)
        .bind(5, at)
        .bind(6, device)
        .run();
    mark(logged);
    transaction.commit();
}

// Moves numbers in bulk without touching device, reference or delivery.
int SendJournal::setStates(qint64 run, SendState from, SendState to, const QString &reason, qint64 at, const QList<Key> &logged)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("UPDATE numbers SET state = ?3, reason = ?4, at = ?5 WHERE run = ?1 AND state = ?2")
        .bind(1, run)
        .bind(2, stored(from))
        .bind(3, stored(to))
        .bind(4, reason)
        .bind(5, at)
        .run();
    // Must be read before mark(), whose updates would replace the count with their own.
    const int changed = m_db.changes();
    mark(logged);
    transaction.commit();
    return changed;
}

void SendJournal::markLogged(const QList<Key> &logged)
{
    // Returns before a transaction is opened, so an empty list costs no write to disk.
    if (logged.isEmpty())
        return;
    Database::Transaction transaction(m_db);
    mark(logged);
    transaction.commit();
}

void SendJournal::closeRun(qint64 run, qint64 at)
{
    Database::Transaction transaction(m_db);
    // The test for NULL keeps the first end: closing a run again, or an id that does not exist,
    // changes nothing.
    m_db.prepare("UPDATE runs SET closed = ?2 WHERE id = ?1 AND closed IS NULL").bind(1, run).bind(2, at).run();
    transaction.commit();
}

// Two sending and five queued numbers in open runs give 7. The changed rows are final and not
// logged, so unlogged() then returns them for the send log.
int SendJournal::closeInterruptedRuns(const QString &unknownReason, const QString &notSentReason, qint64 at)
{
    Database::Transaction transaction(m_db);
    auto update = m_db.prepare("UPDATE numbers SET state = ?2, reason = ?3, at = ?4"
                               " WHERE state = ?1 AND run IN (SELECT id FROM runs WHERE closed IS NULL)");
    update.bind(1, stored(SendState::Sending)).bind(2, stored(SendState::Unknown)).bind(3, unknownReason).bind(4, at);
    update.run();
    // changes() tells only of the latest statement, so it is read after each update and added up.
    int changed = m_db.changes();
    // The same statement runs again with all four values bound anew; the numbers set to Unknown
    // above are no longer Sending or Queued, so none is counted twice.
    update.bind(1, stored(SendState::Queued)).bind(2, stored(SendState::NotSent)).bind(3, notSentReason).bind(4, at);
    update.run();
    changed += m_db.changes();
    // Has to come last, as both updates find their numbers through runs that are still open. It
    // also closes runs whose numbers were all final already; these add nothing to the count.
    m_db.prepare("UPDATE runs SET closed = ?1 WHERE closed IS NULL").bind(1, at).run();
    transaction.commit();
    return changed;
}

// Only reads: an entry comes back at each call until its key is passed to markLogged, setState or
// setStates.
QList<SendJournal::Entry> SendJournal::unlogged(qint64 run)
{
    auto select = m_db.prepare("SELECT n.run, n.position, r.channel, r.text, n.number, n.state, n.reason, n.at, n.device"
                               " FROM numbers n JOIN runs r ON r.id = n.run"
                               " WHERE n.logged = 0 AND n.state >= ?1 AND (?2 = 0 OR n.run = ?2)"
                               " ORDER BY n.run, n.position");
    // Final states are found by comparison, so each of them must be numbered from Sent upwards. A
    // run of 0 switches the filter off; SQLite numbers new rows from 1, so 0 is not the id of a
    // run made here.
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

// Only number, state, reason, time and device of an entry are used; its key, channel and text are
// ignored, and the position is the place in the list.
void SendJournal::addPastRun(const QString &channel, const QString &text, const QList<Entry> &numbers)
{
    if (numbers.isEmpty())
        return;
    // Start and end are taken from the entries, which need not be in time order: times 500, 300
    // and 900 give a run started at 300 and closed at 900.
    qint64 first = numbers.constFirst().at;
    qint64 last = first;
    for (const Entry &e : numbers) {
        first = qMin(first, e.at);
        last = qMax(last, e.at);
    }
    Database::Transaction transaction(m_db);
    m_db.prepare("INSERT INTO runs (channel, text, started, closed) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, channel)
        .bind(2, text)
        .bind(3, first)
        .bind(4, last)
        .run();
    const qint64 run = m_db.lastInsertId();
    // Logged is 1, and the delivery columns keep their defaults, so neither unlogged() nor
    // unloggedDeliveries() returns these rows and no report is matched to them.
    auto insert = m_db.prepare("INSERT INTO numbers (run, position, number, state, reason, at, logged, device)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7)");
    for (int position = 0; position < numbers.size(); ++position) {
        const Entry &e = numbers.at(position);
        insert.bind(1, run)
            .bind(2, position)
            .bind(3, e.number)
            .bind(4, stored(e.state))
            .bind(5, e.reason)
            .bind(6, e.at)
            .bind(7, e.device)
            .run();
    }
    transaction.commit();
}

void SendJournal::forget(qint64 before)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("DELETE FROM runs WHERE started < ?1 AND closed IS NOT NULL").bind(1, before).run();
    transaction.commit();
}
