#include "platform/sqlite/Database.h"

#include "platform/core/Failure.h"
#include "platform/sqlite/SqliteLibrary.h"

#include <QFile>
#include <QStringList>

namespace platform::sqlite {

namespace {

// Another connection (a second lane of this program) holds the write lock
// for a commit, which takes milliseconds.
constexpr int kBusyMilliseconds = 10000;

bool damagedCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

const SqliteLibrary &library()
{
    return sqliteLibrary();
}

[[noreturn]] void throwFor(int code, const QString &message)
{
    if (damagedCode(code))
        throw Damaged(message);
    throw Failure(message);
}

} // namespace

Database::Database(const QString &path, Access access) : m_path(path)
{
    // SQLite takes file names in UTF-8 on every system (on Windows it turns
    // them into UTF-16 itself), not in the system's 8-bit encoding.
    const QByteArray name = path.toUtf8();
    const int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int opened = library().open_v2(name.constData(), &m_db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const QString reason = m_db ? QString::fromUtf8(library().errmsg(m_db)) : QStringLiteral("out of memory");
        const int code = m_db ? library().extended_errcode(m_db) : opened;
        library().close(m_db);
        m_db = nullptr;
        throwFor(code, QStringLiteral("无法打开 %1: %2").arg(path, reason));
    }
    library().busy_timeout(m_db, kBusyMilliseconds);
    if (access == Access::ReadOnly)
        return; // the writer chose the file's mode
    try {
        // journal_mode answers with the mode it took: anything but "wal"
        // (a file system without shared memory) is not what we promise.
        Statement mode = prepare("PRAGMA journal_mode=WAL");
        if (!mode.step() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw Failure(QStringLiteral("无法打开 %1: 不支持预写日志").arg(path));
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        library().close(m_db);
        m_db = nullptr;
        throw;
    }
}

int Database::userVersion()
{
    Statement version = prepare("PRAGMA user_version");
    return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

void Database::setUserVersion(int version)
{
    exec(QByteArray("PRAGMA user_version=" + QByteArray::number(version)).constData());
}

void Database::checkSound()
{
    Statement check = prepare("PRAGMA quick_check");
    QStringList problems;
    while (check.step()) {
        const QString row = check.text(0);
        if (row != QLatin1String("ok"))
            problems << row;
    }
    if (!problems.isEmpty()) {
        library().db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        throw Damaged(QStringLiteral("%1: %2").arg(m_path, problems.join(QStringLiteral("; "))));
    }
}

Database::~Database()
{
    library().close(m_db);
}

void Database::raise(const QString &message) const
{
    if (damagedCode(library().extended_errcode(m_db)))
        library().db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    throwFor(library().extended_errcode(m_db), message);
}

void Database::fail(const char *what) const
{
    raise(QStringLiteral("%1 %2 失败: %3").arg(m_path, QString::fromUtf8(what), QString::fromUtf8(library().errmsg(m_db))));
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    if (library().exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(error ? error : library().errmsg(m_db));
        library().free(error);
        raise(QStringLiteral("%1: %2").arg(m_path, reason));
    }
}

Database::Statement Database::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (library().prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
        fail("prepare");
    return Statement(*this, statement);
}

qint64 Database::lastInsertId() const
{
    return library().last_insert_rowid(m_db);
}

int Database::changes() const
{
    return library().changes(m_db);
}

Database::Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    if (!m_done)
        library().exec(m_db.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit()
{
    m_db.exec("COMMIT");
    m_done = true;
}

Database::Statement::Statement(Database &db, sqlite3_stmt *statement) : m_db(&db), m_statement(statement) {}

Database::Statement::~Statement()
{
    library().finalize(m_statement);
}

Database::Statement::Statement(Statement &&other) noexcept : m_db(other.m_db), m_statement(other.m_statement)
{
    other.m_statement = nullptr;
}

Database::Statement &Database::Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (library().bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_db->fail("bind");
    return *this;
}

Database::Statement &Database::Statement::bind(int index, qint64 value)
{
    if (library().bind_int64(m_statement, index, value) != SQLITE_OK)
        m_db->fail("bind");
    return *this;
}

Database::Statement &Database::Statement::bindNull(int index)
{
    if (library().bind_null(m_statement, index) != SQLITE_OK)
        m_db->fail("bind");
    return *this;
}

bool Database::Statement::step()
{
    const int result = library().step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    m_db->fail("step");
}

void Database::Statement::run()
{
    while (step()) {}
    reset();
}

void Database::Statement::reset()
{
    library().reset(m_statement);
    library().clear_bindings(m_statement);
}

qint64 Database::Statement::integer(int column) const
{
    return library().column_int64(m_statement, column);
}

QString Database::Statement::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(library().column_text(m_statement, column));
    return bytes ? QString::fromUtf8(bytes, library().column_bytes(m_statement, column)) : QString();
}

} // namespace platform::sqlite
