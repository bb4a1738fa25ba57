// SQLite opened with dlopen() when the first database opens: the programs
// do not link it, so it is not loaded before main().

#include "platform/core/Failure.h"
#include "platform/core/LoadedLibrary.h"
#include "platform/sqlite/SqliteLibrary.h"

namespace platform::sqlite {
namespace {

// The library of the libsqlite3-0 package the suite is built against.
constexpr const char *kLibraryName = "libsqlite3.so.0";

[[noreturn]] void fail(const QString &reason)
{
    throw Failure(QStringLiteral("无法加载数据库库 %1: %2").arg(QLatin1String(kLibraryName), reason));
}

SqliteLibrary load()
{
    const LoadedLibrary library(kLibraryName, &fail);
    SqliteLibrary sql{};
    library.bind(sql.open_v2, "sqlite3_open_v2");
    library.bind(sql.close, "sqlite3_close");
    library.bind(sql.errmsg, "sqlite3_errmsg");
    library.bind(sql.extended_errcode, "sqlite3_extended_errcode");
    library.bind(sql.busy_timeout, "sqlite3_busy_timeout");
    library.bind(sql.db_config, "sqlite3_db_config");
    library.bind(sql.exec, "sqlite3_exec");
    library.bind(sql.free, "sqlite3_free");
    library.bind(sql.prepare_v2, "sqlite3_prepare_v2");
    library.bind(sql.last_insert_rowid, "sqlite3_last_insert_rowid");
    library.bind(sql.changes, "sqlite3_changes");
    library.bind(sql.finalize, "sqlite3_finalize");
    library.bind(sql.bind_text, "sqlite3_bind_text");
    library.bind(sql.bind_int64, "sqlite3_bind_int64");
    library.bind(sql.bind_null, "sqlite3_bind_null");
    library.bind(sql.step, "sqlite3_step");
    library.bind(sql.reset, "sqlite3_reset");
    library.bind(sql.clear_bindings, "sqlite3_clear_bindings");
    library.bind(sql.column_int64, "sqlite3_column_int64");
    library.bind(sql.column_text, "sqlite3_column_text");
    library.bind(sql.column_bytes, "sqlite3_column_bytes");
    return sql; // the library stays loaded to the end of the process
}

} // namespace

const SqliteLibrary &sqliteLibrary()
{
    // A failed load throws out of the initialisation, and the next call
    // tries again.
    static const SqliteLibrary sql = load();
    return sql;
}

} // namespace platform::sqlite
