#pragma once

#include "platform/core/Failure.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// The file is no database, or a damaged one (SQLite's "not a database",
// "malformed", or a failed integrity check): what it holds cannot be
// trusted any more.
class Damaged : public Failure
{
public:
    using Failure::Failure;
};

// One SQLite database file, kept so that a crash or a power cut never
// loses a commit that returned: a write-ahead log, synced at every commit
// (synchronous=FULL). Failures throw platform::Failure with SQLite's reason.
// One thread at a time uses an object; the caller serialises.
class Database
{
public:
    enum class Access {
        Write,    // opens or creates the file, in write-ahead-log mode
        ReadOnly, // reads a file that exists, beside its writer: changes nothing
    };
    // Throws when it cannot be opened, and Damaged when it is no database.
    explicit Database(const QString &path, Access access = Access::Write);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Runs statements that take no parameters and return no rows.
    void exec(const char *sql);

    class Statement;
    Statement prepare(const char *sql);

    qint64 lastInsertId() const;
    int changes() const;

    // PRAGMA user_version: the layout the file was written in.
    int userVersion();
    void setUserVersion(int version);
    // PRAGMA quick_check; throws Damaged unless the file is sound.
    void checkSound();
    // Once Damaged was thrown, closing leaves the files as they are: the
    // write-ahead log is not copied into the file, nor removed, so that
    // what is kept aside is what was found.

    // BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() ran.
    class Transaction
    {
    public:
        explicit Transaction(Database &db);
        ~Transaction();
        void commit();

    private:
        Database &m_db;
        bool m_done = false;
    };

    // Throws the failure of the last call: Damaged for a damaged file.
    [[noreturn]] void fail(const char *what) const;

private:
    [[noreturn]] void raise(const QString &message) const;

    sqlite3 *m_db = nullptr;
    QString m_path;
};

// A prepared statement: bind by position (from 1), step, read columns.
class Database::Statement
{
public:
    Statement(Database &db, sqlite3_stmt *statement);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;

    Statement &bind(int index, const QString &text);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    Statement &bindNull(int index);

    // True while a row is there; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows, then readies it for new values.
    void run();
    void reset();

    qint64 integer(int column) const;
    QString text(int column) const;

private:
    Database *m_db;
    sqlite3_stmt *m_statement;
};

} // namespace platform::sqlite
