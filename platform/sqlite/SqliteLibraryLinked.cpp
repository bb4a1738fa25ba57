// SQLite linked with the program (Windows, where the DLLs of the program's
// folder cost little to load).

#include "platform/sqlite/SqliteLibrary.h"

namespace platform::sqlite {

const SqliteLibrary &sqliteLibrary()
{
    static const SqliteLibrary sql{
        &sqlite3_open_v2,     &sqlite3_close,    &sqlite3_errmsg,         &sqlite3_extended_errcode, &sqlite3_busy_timeout,
        &sqlite3_db_config,   &sqlite3_exec,     &sqlite3_free,           &sqlite3_prepare_v2,       &sqlite3_last_insert_rowid,
        &sqlite3_changes,     &sqlite3_finalize, &sqlite3_bind_text,      &sqlite3_bind_int64,       &sqlite3_bind_null,
        &sqlite3_step,        &sqlite3_reset,    &sqlite3_clear_bindings, &sqlite3_column_int64,     &sqlite3_column_text,
        &sqlite3_column_bytes};
    return sql;
}

} // namespace platform::sqlite
