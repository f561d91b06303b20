#include "db/key_table_reader.h"

#include "common/strings.h"
#include "db/file_at_path.h"
#include "db/locker_db.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"
#include "res/string_ids.h"

#include <cstring>

namespace {
constexpr char16_t kSelectCrypt[] = u"SELECT * FROM Crypt;";
} // namespace

KeyRead ReadCryptKeys(sqlite3* db, uint8_t filler, KeyTable& keys, std::u16string& error) {
    for (int k = 0; k < 7; ++k)
        std::memset(keys.key[k], k < 4 ? filler : 0, sizeof keys.key[k]);
    Statement stmt;
    if (stmt.Prepare(db, kSelectCrypt) != SQLITE_OK) {
        error = db ? DbFailureText(db) : StringText(IDS_DB_NOT_OPEN);
        return KeyRead::Failed;
    }
    int rows = 0;
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        for (int k = 0; k < 7; ++k)
            ParseKeyText(static_cast<const char16_t*>(sqlite3_column_text16(stmt.get(), k + 1)),
                         keys.key[k]);
        ++rows;
    }
    if (rc == SQLITE_DONE)
        return KeyRead::Complete;
    error = DbFailureText(db);
    return rows > 0 ? KeyRead::Partial : KeyRead::Failed;
}

CKeyTableReader::~CKeyTableReader() {
    sqlite3_close_v2(m_db);
}

bool CKeyTableReader::Open(const char16_t* path, std::u16string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_haveLast = false;
    m_path = path ? path : u"";
    platform::GetFileIdentity(m_path.c_str(), m_identity);
    return OpenExistingFile(path, kBusyWaitMs, m_db, error); // never made where none is
}

// The last table read stays in force until the new file gives one.
void CKeyTableReader::FollowPath() {
    if (!m_db)
        return;
    int error = 0;
    std::u16string reason;
    FollowFileAtPath(m_path, kBusyWaitMs, m_identity, m_db, error, reason);
}

void CKeyTableReader::SetKeyFiller(uint8_t filler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filler = filler;
}

bool CKeyTableReader::LoadKeyTable(KeyTable& keys, std::u16string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FollowPath();
    KeyTable fresh;
    // Only a read that ended with "done" replaces the table: a read cut short may hold an
    // earlier row than the one in force.
    if (ReadCryptKeys(m_db, m_filler, fresh, error) == KeyRead::Complete) {
        m_last = fresh;
        m_haveLast = true;
    }
    if (!m_haveLast)
        return false;
    keys = m_last;
    return true;
}

KeyRead CKeyTableReader::ReadAtStart(int busyMs, std::u16string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        error = StringText(IDS_DB_NOT_OPEN);
        return KeyRead::Failed;
    }
    sqlite3_busy_timeout(m_db, busyMs);
    KeyTable fresh;
    const KeyRead read = ReadCryptKeys(m_db, m_filler, fresh, error);
    sqlite3_busy_timeout(m_db, kBusyWaitMs);
    if (read == KeyRead::Complete) {
        m_last = fresh;
        m_haveLast = true;
    }
    return read;
}
