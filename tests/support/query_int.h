#pragma once
// One integer read from an SQLite file on a connection of its own, as another program would
// see the file; -1 when the file, the statement or the row is not there.
#include <sqlite3.h>
#include <string>

// busyMs: how long to wait out another connection's lock; 0 fails at once on a busy file.
inline int QueryInt(const std::string& path, const std::string& sql, int busyMs = 0) {
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        if (busyMs > 0)
            sqlite3_busy_timeout(db, busyMs);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
}
