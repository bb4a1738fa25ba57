// SQLite opened with dlopen() when the first database opens: the programs
// do not link it, so it is not loaded before main().

#include "platform/core/Failure.h"
#include "platform/sqlite/SqliteLibrary.h"

#include <dlfcn.h>

namespace platform::sqlite {
namespace {

// The library of the libsqlite3-0 package the suite is built against.
constexpr const char *kLibraryName = "libsqlite3.so.0";

QString loadFailure(const QString &reason)
{
    return QStringLiteral("无法加载数据库库 %1: %2").arg(QLatin1String(kLibraryName), reason);
}

template<typename Function> void bind(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function)
        throw Failure(loadFailure(QStringLiteral("缺少 %1").arg(QLatin1String(name))));
}

SqliteLibrary load()
{
    void *library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw Failure(loadFailure(QString::fromLocal8Bit(dlerror())));
    SqliteLibrary sql{};
    bind(library, sql.open_v2, "sqlite3_open_v2");
    bind(library, sql.close, "sqlite3_close");
    bind(library, sql.errmsg, "sqlite3_errmsg");
    bind(library, sql.extended_errcode, "sqlite3_extended_errcode");
    bind(library, sql.busy_timeout, "sqlite3_busy_timeout");
    bind(library, sql.db_config, "sqlite3_db_config");
    bind(library, sql.exec, "sqlite3_exec");
    bind(library, sql.free, "sqlite3_free");
    bind(library, sql.prepare_v2, "sqlite3_prepare_v2");
    bind(library, sql.last_insert_rowid, "sqlite3_last_insert_rowid");
    bind(library, sql.changes, "sqlite3_changes");
    bind(library, sql.finalize, "sqlite3_finalize");
    bind(library, sql.bind_text, "sqlite3_bind_text");
    bind(library, sql.bind_int64, "sqlite3_bind_int64");
    bind(library, sql.bind_null, "sqlite3_bind_null");
    bind(library, sql.step, "sqlite3_step");
    bind(library, sql.reset, "sqlite3_reset");
    bind(library, sql.clear_bindings, "sqlite3_clear_bindings");
    bind(library, sql.column_int64, "sqlite3_column_int64");
    bind(library, sql.column_text, "sqlite3_column_text");
    bind(library, sql.column_bytes, "sqlite3_column_bytes");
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
