#include "sender/record/SendJournal.h"

#include "platform/core/AnsiText.h"
#include "sender/record/OptOuts.h"
#include "sender/record/ReceivedItem.h"

#include <iterator>

namespace {

using platform::sqlite::Database;

// Sent, Failed, Unknown and NotSent: the states a number ends in.
constexpr int kFirstFinal = static_cast<int>(SendState::Sent);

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

// What came back: each number's delivery, what the modems received (kept
// once each), the parts and the replies they make, and the members who
// asked to be left out.
const char *const kLayout4 =
    "ALTER TABLE numbers ADD COLUMN reference INTEGER CHECK (reference BETWEEN 0 AND 255);"
    "ALTER TABLE numbers ADD COLUMN delivery INTEGER NOT NULL DEFAULT 0 CHECK (delivery BETWEEN 0 AND 5);"
    "ALTER TABLE numbers ADD COLUMN delivery_at INTEGER;"
    "ALTER TABLE numbers ADD COLUMN delivery_words TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE numbers ADD COLUMN delivery_logged INTEGER NOT NULL DEFAULT 1 CHECK (delivery_logged IN (0, 1));"
    "CREATE INDEX numbers_awaiting ON numbers(device, reference, at) WHERE delivery IN (1, 3);"
    "CREATE INDEX numbers_delivery_unlogged ON numbers(delivery_logged) WHERE delivery_logged = 0;"
    "CREATE TABLE received ("
    " id INTEGER PRIMARY KEY,"
    " device TEXT NOT NULL,"
    " pdu TEXT NOT NULL,"
    " kind INTEGER NOT NULL CHECK (kind BETWEEN 0 AND 2),"
    " at INTEGER NOT NULL,"
    " run INTEGER,"
    " position INTEGER,"
    " UNIQUE (device, pdu));"
    "CREATE TABLE parts ("
    " received INTEGER PRIMARY KEY REFERENCES received(id) ON DELETE CASCADE,"
    " sender TEXT NOT NULL,"
    " concat INTEGER NOT NULL,"
    " parts INTEGER NOT NULL CHECK (parts BETWEEN 1 AND 16),"
    " part INTEGER NOT NULL CHECK (part BETWEEN 1 AND 16),"
    " text TEXT NOT NULL);"
    "CREATE INDEX parts_of ON parts(sender, concat, parts);"
    "CREATE TABLE replies ("
    " id INTEGER PRIMARY KEY,"
    " sender TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " sent INTEGER NOT NULL,"
    " device TEXT NOT NULL,"
    " at INTEGER NOT NULL,"
    " optout INTEGER NOT NULL DEFAULT 0 CHECK (optout IN (0, 1)),"
    " logged INTEGER NOT NULL DEFAULT 0 CHECK (logged IN (0, 1)));"
    "CREATE INDEX replies_unlogged ON replies(logged) WHERE logged = 0;"
    "CREATE TABLE optouts ("
    " number TEXT PRIMARY KEY,"
    " at INTEGER NOT NULL,"
    " text TEXT NOT NULL) WITHOUT ROWID;";

// A number whose report did not come within 72 hours still takes a report
// that comes later (it waited on the modem while the program was closed):
// those numbers are found by their modem and reference too.
const char *const kLayout5 = "CREATE INDEX numbers_unreported ON numbers(device, reference, at) WHERE delivery = 5;";

// What each SIM handed to the network, and when, for its budgets: one row
// per handover (a number the network refused and that went again on
// another SIM was handed over twice). The SIM of each number's send. And
// whether a run was waiting for a budget or the sending hours when it
// ended (1), so that it may be taken up again (2 once offered).
const char *const kLayout6 = "ALTER TABLE numbers ADD COLUMN sim TEXT NOT NULL DEFAULT '';"
                             "ALTER TABLE runs ADD COLUMN waiting INTEGER NOT NULL DEFAULT 0 CHECK (waiting BETWEEN 0 AND 2);"
                             "CREATE TABLE handed ("
                             " sim TEXT NOT NULL,"
                             " at INTEGER NOT NULL,"
                             " run INTEGER NOT NULL,"
                             " position INTEGER NOT NULL);"
                             "CREATE INDEX handed_by_sim ON handed(sim, at);";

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
        if (columns.text(1) == QLatin1String(column))
            return true;
    }
    return false;
}

} // namespace

SendJournal::SendJournal(const QString &path, Access access) : m_db(path, access)
{
    if (access == Access::ReadOnly) {
        // Another process writes it, and brings it up: until it has, its
        // tables are not this program's.
        const int layout = layoutOf();
        if (layout > kLayout)
            throw platform::Failure(laterVersionText());
        if (layout < kLayout)
            throw EarlierLayout(QStringLiteral("发送记录 %1 是旧版本的短信群发器写的").arg(kFileName));
        return;
    }
    // Before anything writes to it: a damaged file is set aside as it was.
    m_db.checkSound();
    migrate();
}

QString SendJournal::laterVersionText()
{
    return QStringLiteral("发送记录 %1 是新版本的短信群发器写的, 这个版本无法使用它").arg(kFileName);
}

int SendJournal::layoutOf()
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
    return layout;
}

void SendJournal::migrate()
{
    const int layout = layoutOf();
    if (layout > kLayout)
        throw platform::Failure(laterVersionText());
    if (layout == kLayout)
        return;
    const char *const steps[] = {kLayout1, kLayout2, kLayout3, kLayout4, kLayout5, kLayout6};
    static_assert(std::size(steps) == kLayout);
    Database::Transaction transaction(m_db);
    for (int next = layout + 1; next <= kLayout; ++next)
        m_db.exec(steps[next - 1]);
    m_db.setUserVersion(kLayout);
    transaction.commit();
}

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
        Taken &t = taken[platform::ansi::trimmed(select.text(0))];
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
    const QSet<QString> optOuts = optedOut();
    QStringList leftOut; // at the member's wish
    const QHash<QString, Taken> already = take == Take::Rest ? taken(text, since) : QHash<QString, Taken>();
    for (const QString &number : numbers) {
        if (optOuts.contains(OptOuts::comparable(number)))
            leftOut << number;
        else if (already.contains(platform::ansi::trimmed(number)))
            ++started.leftOut;
        else
            started.numbers << number;
    }
    started.optedOut = static_cast<int>(leftOut.size());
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
    auto notSent = m_db.prepare("INSERT INTO numbers (run, position, number, state, reason, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int i = 0; i < leftOut.size(); ++i)
        notSent.bind(1, started.run)
            .bind(2, static_cast<int>(started.numbers.size()) + i)
            .bind(3, leftOut.at(i))
            .bind(4, stored(SendState::NotSent))
            .bind(5, OptOuts::kLeftOutText)
            .bind(6, at)
            .run();
    transaction.commit();
    return started;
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
                           const QString &device, int reference, const QString &sim, bool handed)
{
    Database::Transaction transaction(m_db);
    const bool awaited = state == SendState::Sent && reference >= 0 && reference <= 255;
    auto update = m_db.prepare("UPDATE numbers SET state = ?3, reason = ?4, at = ?5, device = ?6, reference = ?7, delivery = ?8,"
                               " sim = ?9 WHERE run = ?1 AND position = ?2");
    update.bind(1, key.run).bind(2, key.position).bind(3, stored(state)).bind(4, reason).bind(5, at).bind(6, device);
    if (awaited)
        update.bind(7, reference);
    else
        update.bindNull(7);
    update.bind(8, static_cast<int>(awaited ? DeliveryStatus::State::Waiting : DeliveryStatus::State::None)).bind(9, sim).run();
    if (handed)
        m_db.prepare("INSERT INTO handed (sim, at, run, position) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, sim)
            .bind(2, at)
            .bind(3, key.run)
            .bind(4, key.position)
            .run();
    mark(logged);
    transaction.commit();
}

QList<SendJournal::Handed> SendJournal::handedSince(qint64 since)
{
    auto select = m_db.prepare("SELECT sim, at FROM handed WHERE at > ?1 ORDER BY at");
    select.bind(1, since);
    QList<Handed> handed;
    while (select.step())
        handed << Handed{select.text(0), select.integer(1)};
    return handed;
}

int SendJournal::handedCount(const QString &sim, qint64 since)
{
    auto select = m_db.prepare("SELECT COUNT(*) FROM handed WHERE sim = ?1 AND at > ?2");
    select.bind(1, sim).bind(2, since);
    return select.step() ? static_cast<int>(select.integer(0)) : 0;
}

bool SendJournal::requeue(Key key, qint64 at)
{
    Database::Transaction transaction(m_db);
    // Its failure's line is in the log; the line of what becomes of it
    // now is a new one.
    m_db.prepare("UPDATE numbers SET state = ?3, reason = '', at = ?4, logged = 0, sim = '', reference = NULL, delivery = 0"
                 " WHERE run = ?1 AND position = ?2 AND state = ?5")
        .bind(1, key.run)
        .bind(2, key.position)
        .bind(3, stored(SendState::Queued))
        .bind(4, at)
        .bind(5, stored(SendState::Failed))
        .run();
    const bool changed = m_db.changes() > 0;
    transaction.commit();
    return changed;
}

void SendJournal::setWaiting(qint64 run, int waiting)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("UPDATE runs SET waiting = ?2 WHERE id = ?1").bind(1, run).bind(2, waiting).run();
    transaction.commit();
}

std::optional<SendJournal::Unfinished> SendJournal::unfinished(const QString &channel)
{
    auto run = m_db.prepare("SELECT id, text FROM runs WHERE channel = ?1 AND waiting = 1 AND closed IS NOT NULL"
                            " ORDER BY id DESC LIMIT 1");
    run.bind(1, channel);
    if (!run.step())
        return std::nullopt;
    Unfinished unfinished{run.integer(0), run.text(1), {}};
    auto numbers = m_db.prepare("SELECT number FROM numbers WHERE run = ?1 AND state = ?2 AND reason <> ?3 ORDER BY position");
    numbers.bind(1, unfinished.run).bind(2, stored(SendState::NotSent)).bind(3, OptOuts::kLeftOutText);
    while (numbers.step())
        unfinished.numbers << numbers.text(0);
    return unfinished;
}

bool SendJournal::startSending(Key key, qint64 at, const QList<Key> &logged)
{
    Database::Transaction transaction(m_db);
    auto select = m_db.prepare("SELECT number FROM numbers WHERE run = ?1 AND position = ?2");
    select.bind(1, key.run).bind(2, key.position);
    const QString number = select.step() ? OptOuts::comparable(select.text(0)) : QString();
    bool leftOut = false;
    if (!number.isEmpty()) {
        auto optedOut = m_db.prepare("SELECT 1 FROM optouts WHERE number = ?1");
        optedOut.bind(1, number);
        leftOut = optedOut.step();
    }
    m_db.prepare("UPDATE numbers SET state = ?3, reason = ?4, at = ?5 WHERE run = ?1 AND position = ?2")
        .bind(1, key.run)
        .bind(2, key.position)
        .bind(3, stored(leftOut ? SendState::NotSent : SendState::Sending))
        .bind(4, leftOut ? OptOuts::kLeftOutText : QString())
        .bind(5, at)
        .run();
    mark(logged);
    transaction.commit();
    return !leftOut;
}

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

void SendJournal::closeRun(qint64 run, qint64 at)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("UPDATE runs SET closed = ?2 WHERE id = ?1 AND closed IS NULL").bind(1, run).bind(2, at).run();
    transaction.commit();
}

int SendJournal::closeInterruptedRuns(const QString &unknownReason, const QString &notSentReason, qint64 at,
                                      const QString &simChannel)
{
    Database::Transaction transaction(m_db);
    // A number the modems were sending may have reached the network, on a
    // SIM nobody learnt: it counts for each SIM the journal knows, from now
    // (the network counted it before), so that no budget goes over by it.
    m_db.prepare("INSERT INTO handed (sim, at, run, position)"
                 " SELECT s.sim, ?3, n.run, n.position FROM numbers n JOIN runs r ON r.id = n.run,"
                 " (SELECT DISTINCT sim FROM handed) s"
                 " WHERE n.state = ?1 AND r.closed IS NULL AND r.channel = ?2")
        .bind(1, stored(SendState::Sending))
        .bind(2, simChannel)
        .bind(3, at)
        .run();
    auto update = m_db.prepare("UPDATE numbers SET state = ?2, reason = ?3, at = ?4"
                               " WHERE state = ?1 AND run IN (SELECT id FROM runs WHERE closed IS NULL)");
    update.bind(1, stored(SendState::Sending)).bind(2, stored(SendState::Unknown)).bind(3, unknownReason).bind(4, at);
    update.run();
    int changed = m_db.changes();
    update.bind(1, stored(SendState::Queued)).bind(2, stored(SendState::NotSent)).bind(3, notSentReason).bind(4, at);
    update.run();
    changed += m_db.changes();
    m_db.prepare("UPDATE runs SET closed = ?1 WHERE closed IS NULL").bind(1, at).run();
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

void SendJournal::addPastRun(const QString &channel, const QString &text, const QList<Entry> &numbers)
{
    if (numbers.isEmpty())
        return;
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

QList<SendJournal::KeptItem> SendJournal::keep(const QList<ReceivedItem> &items, qint64 at, qint64 since)
{
    Database::Transaction transaction(m_db);
    QList<KeptItem> kept;
    kept.reserve(items.size());
    for (const ReceivedItem &item : items)
        kept << keepOne(item, at, since);
    transaction.commit();
    return kept;
}

SendJournal::KeptItem SendJournal::keepOne(const ReceivedItem &item, qint64 at, qint64 since)
{
    KeptItem kept;
    const int kind = item.kind == ReceivedItem::Kind::Report ? 0 : (item.kind == ReceivedItem::Kind::Message ? 1 : 2);
    const std::optional<qint64> row = addReceived(item.device, item.pdu, kind, at);
    if (!row)
        return kept; // kept before: the modem had not let go of it yet
    kept.fresh = true;
    if (item.kind == ReceivedItem::Kind::Report) {
        if (const std::optional<Awaited> submit = reportedSubmit(item.device, item.reference, item.recipient, since)) {
            const qint64 when = item.discharged.isValid() ? item.discharged.toMSecsSinceEpoch() : at;
            DeliveryStatus delivery = DeliveryStatus::of(item.status);
            // "Not yet" after 72 hours: its line says so, and the number
            // stays settled as without a report, so that it is not settled
            // so twice; a final report still takes it.
            if (submit->delivery == DeliveryStatus::State::NoReport && delivery.state == DeliveryStatus::State::Trying)
                delivery.state = DeliveryStatus::State::NoReport;
            setDelivery(submit->key, delivery, when, *row);
            kept.settled = submit->key;
        }
    } else if (item.kind == ReceivedItem::Kind::Message) {
        std::optional<QString> whole = item.text;
        if (item.concat >= 0 && item.parts > 1)
            whole = addPart(*row, item.sender, item.concat, item.parts, item.part, item.text);
        if (whole) {
            Reply reply;
            reply.sender = item.sender;
            reply.text = whole->left(ReceivedItem::kMaxParts * ReceivedItem::kMaxPartText);
            reply.sent = item.sent;
            reply.device = item.device;
            reply.optOut = OptOuts::asksToBeLeftOut(reply.text);
            kept.reply = addReply(reply, at);
            kept.optOut = reply.optOut;
            if (reply.optOut && !OptOuts::comparable(reply.sender).isEmpty())
                addOptOut(OptOuts::comparable(reply.sender), at, reply.text);
        }
    }
    return kept;
}

std::optional<qint64> SendJournal::addReceived(const QString &device, const QString &pdu, int kind, qint64 at)
{
    auto insert = m_db.prepare("INSERT INTO received (device, pdu, kind, at) VALUES (?1, ?2, ?3, ?4)"
                               " ON CONFLICT (device, pdu) DO NOTHING");
    insert.bind(1, device).bind(2, pdu).bind(3, kind).bind(4, at).run();
    if (m_db.changes() == 0)
        return std::nullopt;
    return m_db.lastInsertId();
}

std::optional<SendJournal::Awaited> SendJournal::reportedSubmit(const QString &device, int reference, const QString &recipient,
                                                                qint64 since)
{
    // Those still waiting first: any of them is later than any settled as
    // without a report (the 72 hours are counted from the send).
    const char *const awaited[] = {
        "SELECT n.run, n.position, n.number, n.delivery FROM numbers n"
        " WHERE n.device = ?1 AND n.reference = ?2 AND n.delivery IN (1, 3) AND n.at >= ?3"
        " ORDER BY n.at DESC, n.run DESC, n.position DESC",
        "SELECT n.run, n.position, n.number, n.delivery FROM numbers n"
        " WHERE n.device = ?1 AND n.reference = ?2 AND n.delivery = 5 AND n.at >= ?3"
        " ORDER BY n.at DESC, n.run DESC, n.position DESC",
    };
    const QString wanted = OptOuts::comparable(recipient);
    for (const char *sql : awaited) {
        auto select = m_db.prepare(sql);
        select.bind(1, device).bind(2, reference).bind(3, since);
        while (select.step()) {
            if (OptOuts::comparable(select.text(2)) != wanted)
                continue;
            return Awaited{{select.integer(0), static_cast<int>(select.integer(1))},
                           static_cast<DeliveryStatus::State>(select.integer(3))};
        }
    }
    return std::nullopt;
}

void SendJournal::setDelivery(Key key, const DeliveryStatus &delivery, qint64 at, qint64 received)
{
    m_db.prepare("UPDATE numbers SET delivery = ?3, delivery_at = ?4, delivery_words = ?5, delivery_logged = 0"
                 " WHERE run = ?1 AND position = ?2")
        .bind(1, key.run)
        .bind(2, key.position)
        .bind(3, static_cast<int>(delivery.state))
        .bind(4, at)
        .bind(5, delivery.words)
        .run();
    m_db.prepare("UPDATE received SET run = ?2, position = ?3 WHERE id = ?1")
        .bind(1, received)
        .bind(2, key.run)
        .bind(3, key.position)
        .run();
}

int SendJournal::settleUnreported(qint64 before, qint64 at)
{
    Database::Transaction transaction(m_db);
    const DeliveryStatus none = DeliveryStatus::noReport();
    m_db.prepare("UPDATE numbers SET delivery = ?2, delivery_at = ?3, delivery_words = ?4, delivery_logged = 0"
                 " WHERE delivery IN (1, 3) AND at < ?1")
        .bind(1, before)
        .bind(2, static_cast<int>(none.state))
        .bind(3, at)
        .bind(4, none.words)
        .run();
    const int changed = m_db.changes();
    transaction.commit();
    return changed;
}

QList<SendJournal::Entry> SendJournal::unloggedDeliveries()
{
    auto select = m_db.prepare("SELECT n.run, n.position, r.channel, r.text, n.number, n.delivery_words, n.delivery_at, n.device"
                               " FROM numbers n JOIN runs r ON r.id = n.run WHERE n.delivery_logged = 0"
                               " ORDER BY n.delivery_at, n.run, n.position");
    QList<Entry> entries;
    while (select.step()) {
        Entry e;
        e.key = {select.integer(0), static_cast<int>(select.integer(1))};
        e.channel = select.text(2);
        e.text = select.text(3);
        e.number = select.text(4);
        e.state = SendState::Sent;
        e.reason = select.text(5);
        e.at = select.integer(6);
        e.device = select.text(7);
        entries << e;
    }
    return entries;
}

void SendJournal::markDeliveriesLogged(const QList<Key> &keys)
{
    if (keys.isEmpty())
        return;
    Database::Transaction transaction(m_db);
    auto update = m_db.prepare("UPDATE numbers SET delivery_logged = 1 WHERE run = ?1 AND position = ?2");
    for (const Key &key : keys)
        update.bind(1, key.run).bind(2, key.position).run();
    transaction.commit();
}

SendJournal::Deliveries SendJournal::deliveries(qint64 run)
{
    auto select = m_db.prepare("SELECT delivery, COUNT(*) FROM numbers WHERE run = ?1 GROUP BY delivery");
    select.bind(1, run);
    Deliveries d;
    while (select.step()) {
        const int count = static_cast<int>(select.integer(1));
        switch (static_cast<DeliveryStatus::State>(select.integer(0))) {
        case DeliveryStatus::State::Delivered: d.delivered += count; break;
        case DeliveryStatus::State::NotDelivered: d.notDelivered += count; break;
        // No report in time says nothing of the delivery: the report may
        // still come (it waited on the modem).
        case DeliveryStatus::State::NoReport:
        case DeliveryStatus::State::Waiting:
        case DeliveryStatus::State::Trying: d.waiting += count; break;
        case DeliveryStatus::State::None: break;
        }
    }
    return d;
}

qint64 SendJournal::lastRun(const QString &channel)
{
    auto select = m_db.prepare("SELECT MAX(id) FROM runs WHERE channel = ?1");
    select.bind(1, channel);
    return select.step() ? select.integer(0) : 0;
}

std::optional<QString> SendJournal::addPart(qint64 received, const QString &sender, int concat, int parts, int part,
                                            const QString &text)
{
    m_db.prepare("INSERT OR REPLACE INTO parts (received, sender, concat, parts, part, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, received)
        .bind(2, sender)
        .bind(3, concat)
        .bind(4, parts)
        .bind(5, part)
        .bind(6, text)
        .run();
    // One of each part: a part the network sent twice counts once.
    auto select = m_db.prepare(
        "SELECT part, text, received FROM parts WHERE sender = ?1 AND concat = ?2 AND parts = ?3 ORDER BY part, received");
    select.bind(1, sender).bind(2, concat).bind(3, parts);
    QString whole;
    int next = 1;
    QList<qint64> used;
    while (select.step()) {
        const int at = static_cast<int>(select.integer(0));
        used << select.integer(2);
        if (at < next)
            continue;
        if (at != next)
            return std::nullopt;
        whole += select.text(1);
        ++next;
    }
    if (next != parts + 1)
        return std::nullopt;
    auto remove = m_db.prepare("DELETE FROM parts WHERE received = ?1");
    for (const qint64 id : used)
        remove.bind(1, id).run();
    return whole;
}

qint64 SendJournal::addReply(const Reply &reply, qint64 at)
{
    m_db.prepare("INSERT INTO replies (sender, text, sent, device, at, optout) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, reply.sender)
        .bind(2, reply.text)
        .bind(3, reply.sent.isValid() ? reply.sent.toMSecsSinceEpoch() : at)
        .bind(4, reply.device)
        .bind(5, at)
        .bind(6, reply.optOut ? 1 : 0)
        .run();
    return m_db.lastInsertId();
}

QList<SendJournal::Reply> SendJournal::unloggedReplies()
{
    auto select = m_db.prepare("SELECT id, sender, text, sent, device, optout FROM replies WHERE logged = 0 ORDER BY id");
    QList<Reply> replies;
    while (select.step())
        replies << Reply{select.integer(0), select.text(1),
                         select.text(2),    QDateTime::fromMSecsSinceEpoch(select.integer(3)),
                         select.text(4),    select.integer(5) != 0};
    return replies;
}

void SendJournal::markRepliesLogged(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return;
    Database::Transaction transaction(m_db);
    auto update = m_db.prepare("UPDATE replies SET logged = 1 WHERE id = ?1");
    for (const qint64 id : ids)
        update.bind(1, id).run();
    transaction.commit();
}

void SendJournal::addOptOut(const QString &number, qint64 at, const QString &text)
{
    m_db.prepare("INSERT INTO optouts (number, at, text) VALUES (?1, ?2, ?3)"
                 " ON CONFLICT (number) DO UPDATE SET at = excluded.at, text = excluded.text")
        .bind(1, number)
        .bind(2, at)
        .bind(3, text)
        .run();
}

bool SendJournal::removeOptOut(const QString &number)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("DELETE FROM optouts WHERE number = ?1").bind(1, number).run();
    const bool removed = m_db.changes() > 0;
    transaction.commit();
    return removed;
}

QList<SendJournal::OptOut> SendJournal::optOuts()
{
    auto select = m_db.prepare("SELECT number, at, text FROM optouts ORDER BY at, number");
    QList<OptOut> list;
    while (select.step())
        list << OptOut{select.text(0), select.integer(1), select.text(2)};
    return list;
}

QSet<QString> SendJournal::optedOut()
{
    auto select = m_db.prepare("SELECT number FROM optouts");
    QSet<QString> numbers;
    while (select.step())
        numbers.insert(select.text(0));
    return numbers;
}

void SendJournal::forget(qint64 before)
{
    Database::Transaction transaction(m_db);
    m_db.prepare("DELETE FROM runs WHERE started < ?1 AND closed IS NOT NULL").bind(1, before).run();
    m_db.prepare("DELETE FROM received WHERE at < ?1").bind(1, before).run();
    m_db.prepare("DELETE FROM replies WHERE at < ?1 AND logged = 1").bind(1, before).run();
    m_db.prepare("DELETE FROM handed WHERE at < ?1").bind(1, before).run();
    transaction.commit();
}
