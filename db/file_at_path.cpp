#include "db/file_at_path.h"

#include "db/sqlite_call.h"

PathFile FollowFileAtPath(const std::u16string& path, int busyMs, platform::FileIdentity& identity,
                          sqlite3*& db, int& error, std::u16string& reason) {
    platform::FileIdentity now;
    error = platform::GetFileIdentity(path.c_str(), now);
    if (error != 0)
        return PathFile::Missing;
    if (db && now == identity)
        return PathFile::Same;
    sqlite3* fresh = nullptr;
    if (!OpenExistingFile(path.c_str(), busyMs, fresh, reason))
        return PathFile::Unopened;
    sqlite3_close_v2(db);
    db = fresh;
    identity = now;
    return PathFile::Reopened;
}
