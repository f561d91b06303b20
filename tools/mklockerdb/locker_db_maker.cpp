// The tables as the management program keeps them. Only the column positions matter to the
// station; the names here are our own.
#include "tools/mklockerdb/locker_db_maker.h"

#include <sqlite3.h>

namespace lockerdb {
namespace {

// Writes SQLite locker files through one connection and reads the Boxes table back as text. Create
// opens the connection and makes the tables its layout asks for; the inserting methods and Exec
// then work on it until Close or the destructor ends it. When one of these steps fails it returns
// false and leaves the reason in m_error. DumpBoxes stands apart, with its own read-only
// connection and the caller's error string.
const char* const kCreateSheets =
    "CREATE TABLE IF NOT EXISTS Sheets (id INTEGER PRIMARY KEY, name TEXT, SheetOrder INTEGER);";
// Positions 0 to 11 are read by the station; SheetN is used as the filter only.
const char* const kCreateBoxes =
    "CREATE TABLE IF NOT EXISTS Boxes (N INTEGER, col1 INTEGER, Caption TEXT, BoxLeft INTEGER, "
    "BoxTop INTEGER, BoxWidth INTEGER, BoxHeight INTEGER, datetime1 TEXT, Flags INTEGER, "
    "datetime2 TEXT, datetime3 TEXT, Status INTEGER, SheetN INTEGER);";
const char* const kCreateCommonData =
    "CREATE TABLE IF NOT EXISTS CommonData (id INTEGER PRIMARY KEY, Name TEXT, Version INTEGER, "
    "MapWidth INTEGER, MapHeight INTEGER, Comment TEXT);";
const char* const kCreateCrypt =
    "CREATE TABLE IF NOT EXISTS Crypt (id INTEGER PRIMARY KEY, Key0 TEXT, Key1 TEXT, Key2 TEXT, "
    "Key3 TEXT, Key4 TEXT, Key5 TEXT, Key6 TEXT);";
const char* const kCreateLogo = "CREATE TABLE IF NOT EXISTS Logo (Picture BLOB);";

// i counts from 1, as SQLite numbers parameters. Only a missing value becomes NULL; an empty
// string is stored as an empty string. SQLITE_TRANSIENT makes SQLite copy the text, so it need not
// outlive the call.
void BindText(sqlite3_stmt* stmt, int i, const Text& text) {
    if (text)
        sqlite3_bind_text(stmt, i, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(stmt, i);
}

// Prepared statement that is finalized however the helper returns.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    // Finalizing a null statement does nothing, so a failed prepare needs no special case.
    ~Stmt() { sqlite3_finalize(s); }
};

} // namespace

LockerDbMaker::~LockerDbMaker() {
    Close();
}

void LockerDbMaker::Close() {
    // Closing a null handle is a no-op, so with the reset below Close may be called repeatedly or
    // before Create.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool LockerDbMaker::Fail() {
    // The message belongs to the connection, so it is copied while the handle is still open. The
    // fixed false lets callers end with a single return.
    m_error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    return false;
}

bool LockerDbMaker::Create(const std::string& path, const Layout& layout) {
    Close();
    if (sqlite3_open(path.c_str(), &m_db) != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and has to be
        // closed; hence Fail before Close.
        Fail();
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    const std::pair<bool, const char*> tables[] = {{layout.sheets, kCreateSheets},
                                                   {layout.boxes, kCreateBoxes},
                                                   {layout.commonData, kCreateCommonData},
                                                   {layout.crypt, kCreateCrypt},
                                                   {layout.logo, kCreateLogo}};
    // Stops at the first failure, with the connection still open and the tables made so far kept.
    for (auto [wanted, sql] : tables)
        if (wanted && !Exec(sql))
            return false;
    return true;
}

bool LockerDbMaker::Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        m_error = message ? message : (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool LockerDbMaker::SetMapSize(int width, int height) {
    Stmt st;
    // id is left out so that SQLite assigns it. A second call adds a second row rather than
    // changing the first.
    if (sqlite3_prepare_v2(m_db,
                           "INSERT INTO CommonData (Name, Version, MapWidth, MapHeight, Comment) "
                           "VALUES ('map', 1, ?, ?, '');",
                           -1, &st.s, nullptr) != SQLITE_OK)
        return Fail();
    sqlite3_bind_int(st.s, 1, width);
    sqlite3_bind_int(st.s, 2, height);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail();
}

bool LockerDbMaker::AddSheet(const SheetRow& sheet) {
    Stmt st;
    // id is the primary key, so a repeated sheet id makes the step fail.
    if (sqlite3_prepare_v2(m_db, "INSERT INTO Sheets VALUES (?, ?, ?);", -1, &st.s, nullptr) !=
        SQLITE_OK)
        return Fail();
    sqlite3_bind_int(st.s, 1, sheet.id);
    BindText(st.s, 2, sheet.name);
    sqlite3_bind_int(st.s, 3, sheet.order);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail();
}

bool LockerDbMaker::AddBox(const BoxRow& box) {
    Stmt st;
    if (sqlite3_prepare_v2(m_db, "INSERT INTO Boxes VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?);", -1, &st.s,
                           nullptr) != SQLITE_OK)
        return Fail();
    // Parameter numbers are column positions plus one: Status, at position 11, is parameter 12.
    // The gaps 3, 8, 10 and 11 are the text columns bound below.
    const int ints[][2] = {{1, box.N},     {2, box.column1}, {4, box.left},
                           {5, box.top},   {6, box.width},   {7, box.height},
                           {9, box.flags}, {12, box.status}, {13, box.sheet}};
    for (auto [i, v] : ints)
        sqlite3_bind_int(st.s, i, v);
    BindText(st.s, 3, box.caption);
    BindText(st.s, 8, box.dateTime1);
    BindText(st.s, 10, box.dateTime2);
    BindText(st.s, 11, box.dateTime3);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail();
}

bool LockerDbMaker::AddKeys(const std::array<Text, 7>& keys) {
    Stmt st;
    if (sqlite3_prepare_v2(m_db,
                           "INSERT INTO Crypt (Key0, Key1, Key2, Key3, Key4, Key5, Key6) "
                           "VALUES (?,?,?,?,?,?,?);",
                           -1, &st.s, nullptr) != SQLITE_OK)
        return Fail();
    for (int k = 0; k < 7; ++k)
        BindText(st.s, k + 1, keys[static_cast<size_t>(k)]);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail();
}

bool LockerDbMaker::SetLogo(const std::vector<uint8_t>& picture) {
    Stmt st;
    if (sqlite3_prepare_v2(m_db, "INSERT INTO Logo VALUES (?);", -1, &st.s, nullptr) != SQLITE_OK)
        return Fail();
    // An empty vector may have a null data(), and SQLite then stores NULL.
    sqlite3_bind_blob(st.s, 1, picture.data(), static_cast<int>(picture.size()), SQLITE_TRANSIENT);
    return sqlite3_step(st.s) == SQLITE_DONE || Fail();
}

std::string FormatKeyText(const uint8_t key[8]) {
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (int j = 0; j < 8; ++j) {
        if (j)
            text += ' ';
        // High half first: 0xA5 gives index 10, 'A', then index 5, '5'. Eight bytes make 23
        // characters with the seven spaces.
        text += hex[key[j] >> 4];
        text += hex[key[j] & 15];
    }
    return text;
}

bool DumpBoxes(const std::string& path, std::string& out, std::string& error) {
    out.clear();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    bool ok = false;
    {
        // The inner block finalizes st before sqlite3_close, which would refuse with SQLITE_BUSY
        // while a statement is open.
        Stmt st;
        if (sqlite3_prepare_v2(db, "SELECT N, Caption, Status, Flags FROM Boxes ORDER BY N;", -1,
                               &st.s, nullptr) == SQLITE_OK) {
            int rc;
            // The loop ends on SQLITE_DONE or on an error, and only the former counts as success.
            // Rows read before an error stay in out.
            while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
                const unsigned char* caption = sqlite3_column_text(st.s, 1);
                out += std::to_string(sqlite3_column_int(st.s, 0)) + '\t' +
                       (caption ? reinterpret_cast<const char*>(caption) : "") + '\t' +
                       std::to_string(sqlite3_column_int(st.s, 2)) + '\t' +
                       std::to_string(sqlite3_column_int(st.s, 3)) + '\n';
            }
            ok = rc == SQLITE_DONE;
        }
        if (!ok)
            error = sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return ok;
}

} // namespace lockerdb
