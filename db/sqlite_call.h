#pragma once
// Small helpers over the SQLite C API: a statement that is finalized on every path, the
// connection's message as UTF-16 text, and a hold on the connection's own mutex so that a
// second thread on the same connection cannot replace the message or the change count
// between our step and our reading of them.
#include <sqlite3.h>
#include <string>
#include <string_view>

class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Prepares `sql` (UTF-16); returns the library's code.
    int Prepare(sqlite3* db, std::u16string_view sql);
    int Step() { return sqlite3_step(m_stmt); }
    // Finalizes now and returns the library's code; the destructor then has nothing to do.
    int Finalize();
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db) : m_mutex(db ? sqlite3_db_mutex(db) : nullptr) {
        sqlite3_mutex_enter(m_mutex); // a null mutex is a no-op
    }
    ~ConnectionLock() { sqlite3_mutex_leave(m_mutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* m_mutex;
};

// Another connection holds the file (or a table of it): worth trying again in a moment.
inline bool IsBusy(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Prepares `sql`, steps it to its end (a row it gives, such as a pragma's answer, is passed
// over) and finalizes it: SQLITE_OK when it ran whole, otherwise the library's code.
int RunStatement(sqlite3* db, std::u16string_view sql);

// The connection's last message; "out of memory" when there is no connection to ask.
std::u16string LibraryMessage(sqlite3* db);
// The library's fixed text for a result code ("no more rows available" for SQLITE_DONE).
std::u16string CodeMessage(int code);

// Opens the file at `path` (UTF-16) into `db`, waiting up to `busyMs` for another
// connection's lock at each statement. On failure `db` is untouched, nothing stays open and
// `error` has the library's reason (misuse for a null path).
// Every connection of the process together keeps its caches near `bytes`: past it the library
// reuses its cache pages rather than take more, so a day of cards leaves the size where the
// first cards took it.
void BoundLibraryMemory(sqlite3_int64 bytes);

bool OpenFile(const char16_t* path, int busyMs, sqlite3*& db, std::u16string& error);

// The same for a file that must exist already: a path that names nothing is left so (the
// library's "unable to open database file"), never given an empty database.
bool OpenExistingFile(const char16_t* path, int busyMs, sqlite3*& db, std::u16string& error);

// Column `i` as UTF-16 text: NULL (or a column that does not exist) reads as empty.
std::u16string_view ColumnText(sqlite3_stmt* stmt, int i);

// What a NUL inside a text of the file becomes: the replacement character. Cut there, the
// caption "1<NUL>7" would read "1", another locker's caption; replaced, the whole text shows
// and is plainly damaged.
constexpr char16_t kNulShownAs = u'\uFFFD';

// Copies `text` into a field of `cap` characters (terminator included), cut to cap - 1 and
// never ending on the first half of a surrogate pair; a NUL inside becomes kNulShownAs.
void CopyField(char16_t* dst, size_t cap, std::u16string_view text);
// CopyField of ColumnText(stmt, i), read from the bytes the library keeps: ASCII text (every
// number, most captions) is widened as it stands, without the library's UTF-16 copy.
void CopyColumnField(sqlite3_stmt* stmt, int i, char16_t* dst, size_t cap);
