#include "db/lock_probe.h"

#include "common/text.h"
#include "db/sqlite_call.h"

FileLock ProbeFileLock(const char16_t* path, std::u16string& reason) {
    if (!path || !path[0])
        return FileLock::Free;
    sqlite3* db = nullptr;
    // The file is opened as it stands: a missing file is not made here, and nothing is written.
    const std::string utf8 = Utf16ToUtf8(path);
    int rc = sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        // A file that is not there is no one's: the caller's own check names it.
        const bool missing = (rc & 0xFF) == SQLITE_CANTOPEN;
        reason = LibraryMessage(db);
        sqlite3_close(db);
        return missing ? FileLock::Free : FileLock::Error;
    }
    sqlite3_busy_timeout(db, 0);
    FileLock state = FileLock::Free;
    {
        // Reading the schema takes the shared lock that every statement of the load needs.
        Statement stmt;
        rc = stmt.Prepare(db, u"SELECT count(*) FROM sqlite_master;");
        if (rc == SQLITE_OK)
            rc = stmt.Step();
        if (rc != SQLITE_OK && rc != SQLITE_ROW) {
            const int code = sqlite3_extended_errcode(db);
            reason = LibraryMessage(db);
            state = IsBusy(rc) || IsBusy(code) ? FileLock::Busy : FileLock::Error;
        }
    }
    sqlite3_close(db);
    return state;
}
