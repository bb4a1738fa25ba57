#pragma once

#include <sqlite3.h>

namespace platform::sqlite {

// The SQLite functions the database calls, through one table. Where the
// platform allows it SQLite is loaded when the first database opens, on
// the thread that opens it: linked, it cost every start of Ostrel some
// 0.2 ms before main(), for a send journal that is opened off the window's
// thread once the window shows.
struct SqliteLibrary
{
    int (*open_v2)(const char *filename, sqlite3 **db, int flags, const char *vfs);
    int (*close)(sqlite3 *db);
    const char *(*errmsg)(sqlite3 *db);
    int (*extended_errcode)(sqlite3 *db);
    int (*busy_timeout)(sqlite3 *db, int milliseconds);
    int (*db_config)(sqlite3 *db, int option, ...);
    int (*exec)(sqlite3 *db, const char *sql, int (*callback)(void *, int, char **, char **), void *argument, char **error);
    void (*free)(void *memory);
    int (*prepare_v2)(sqlite3 *db, const char *sql, int bytes, sqlite3_stmt **statement, const char **tail);
    sqlite3_int64 (*last_insert_rowid)(sqlite3 *db);
    int (*changes)(sqlite3 *db);
    int (*finalize)(sqlite3_stmt *statement);
    int (*bind_text)(sqlite3_stmt *statement, int index, const char *text, int bytes, void (*destructor)(void *));
    int (*bind_int64)(sqlite3_stmt *statement, int index, sqlite3_int64 value);
    int (*bind_null)(sqlite3_stmt *statement, int index);
    int (*step)(sqlite3_stmt *statement);
    int (*reset)(sqlite3_stmt *statement);
    int (*clear_bindings)(sqlite3_stmt *statement);
    sqlite3_int64 (*column_int64)(sqlite3_stmt *statement, int column);
    const unsigned char *(*column_text)(sqlite3_stmt *statement, int column);
    int (*column_bytes)(sqlite3_stmt *statement, int column);
};

// SQLite, loaded once, whichever thread asks first; throws Failure when it
// cannot be loaded.
const SqliteLibrary &sqliteLibrary();

} // namespace platform::sqlite
