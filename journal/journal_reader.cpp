#include "journal/journal_reader.h"

#include "common/strings.h"
#include "common/text.h"
#include "db/sqlite_call.h"
#include "platform/files.h"
#include "res/string_ids.h"

#include <cstdint>
#include <sqlite3.h>

namespace {

constexpr char16_t kColumns[] =
    u"SELECT Id, At, Kind, CardType, Card, Locker, Occupied, LockerLimit, Battery, Outcome, "
    u"Detail FROM DeskEvents";
constexpr char16_t kCount[] = u"SELECT COUNT(*) FROM DeskEvents";
// Newest first: the time index walked backwards gives this order without sorting.
constexpr char16_t kOrder[] = u" ORDER BY At DESC, Id DESC";
// The WHERE part of a filter, with a placeholder for every value; Bind fills them in order.
std::u16string Where(const JournalFilter& f) {
    std::u16string where;
    auto add = [&](const char16_t* clause) {
        where += where.empty() ? u" WHERE " : u" AND ";
        where += clause;
    };
    if (f.locker >= 0)
        add(u"Locker = ?");
    else if (f.locker == kNoLocker)
        add(u"0");
    if (f.kind > 0)
        add(u"Kind = ?");
    if (!f.fromDay.empty())
        add(u"At >= ?");
    if (!f.toDay.empty())
        add(u"At < ?"); // the day after: every time of the last day sorts below it
    return where;
}

void BindText(sqlite3_stmt* st, int i, const std::u16string& text) {
    sqlite3_bind_text16(st, i, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                        SQLITE_TRANSIENT);
}

int Bind(sqlite3_stmt* st, const JournalFilter& f) {
    int i = 1;
    if (f.locker >= 0)
        sqlite3_bind_int(st, i++, f.locker);
    if (f.kind > 0)
        sqlite3_bind_int(st, i++, f.kind);
    if (!f.fromDay.empty())
        BindText(st, i++, f.fromDay);
    if (!f.toDay.empty())
        BindText(st, i++, f.toDay + u"~"); // "~" sorts after " hh:mm:ss": the whole day is in
    return i;
}

int32_t NumberOrNone(sqlite3_stmt* st, int i) {
    return sqlite3_column_type(st, i) == SQLITE_NULL ? -1 : sqlite3_column_int(st, i);
}

void ReadRow(sqlite3_stmt* s, JournalRow& row) {
    row.id = sqlite3_column_int64(s, 0);
    row.time = ColumnText(s, 1);
    row.kind = sqlite3_column_int(s, 2);
    row.cardType = NumberOrNone(s, 3);
    row.card = ColumnText(s, 4);
    row.locker = NumberOrNone(s, 5);
    row.occupied = NumberOrNone(s, 6);
    row.limit = NumberOrNone(s, 7);
    row.battery = NumberOrNone(s, 8);
    row.outcome = sqlite3_column_int(s, 9);
    row.detail = ColumnText(s, 10);
}

} // namespace

// "+Kind" keeps the (Kind, At) index out of the plan: newest first on it means walking every
// card laid at the desk until one of this locker turns up (all of them for a locker never
// checked here); on (Locker, At) it is the locker's own few rows.
const char16_t kJournalLastCheckSql[] =
    u"SELECT At, Card FROM DeskEvents WHERE Locker = ? AND +Kind = 1 "
    u"ORDER BY At DESC, Id DESC LIMIT 1;";
const char16_t kJournalLastLowSql[] =
    u"SELECT At, Card FROM DeskEvents WHERE Locker = ? AND +Kind = 1 AND Battery > 0 "
    u"ORDER BY At DESC, Id DESC LIMIT 1;";
// By the row id: only the rows written since the last refresh are read.
const char16_t kJournalChecksSinceSql[] =
    u"SELECT Id, Locker, Battery, At, Card FROM DeskEvents WHERE Id > ? AND +Kind = 1 "
    u"ORDER BY Id;";

std::u16string JournalPageSql(const JournalFilter& filter) {
    std::u16string where = Where(filter);
    where += where.empty() ? u" WHERE " : u" AND ";
    // Below the cursor in (At, Id) order: "At <= ?" is the index range the page starts from
    // (a disjunction alone would scan from the newest row); the first page binds a time above
    // every row's.
    where += u"At <= ? AND (At < ? OR Id < ?)";
    return std::u16string(kColumns) + where + kOrder + u" LIMIT ?;";
}

CJournalReader::~CJournalReader() {
    Close();
}

void CJournalReader::Close() {
    sqlite3_finalize(m_lastCheck);
    sqlite3_finalize(m_lastLow);
    m_lastCheck = m_lastLow = nullptr;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool CJournalReader::Open(const std::u16string& path, std::u16string& error) {
    Close();
    if (!platform::IsNonFolder(path.c_str())) {
        error = StringText(IDS_JOURNAL_NOT_CREATED);
        return false;
    }
    // The reports only read; the writer creates the file, never the reader (no CREATE flag).
    // Not read-only: a reader of a write-ahead log needs its shared-memory file. A reader
    // serves one thread at a time (the window's, or a worker's of its own), so the
    // connection takes no lock at every column read.
    if (sqlite3_open_v2(Utf16ToUtf8(path).c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = LibraryMessage(m_db);
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, 1000);
    Statement probe;
    if (probe.Prepare(m_db, u"SELECT 1 FROM DeskEvents LIMIT 1;") != SQLITE_OK) {
        error = LibraryMessage(m_db);
        Close();
        return false;
    }
    const int rc = probe.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = LibraryMessage(m_db);
        Close();
        return false;
    }
    return true;
}

bool CJournalReader::Count(const JournalFilter& filter, long long& count, std::u16string& error) {
    count = 0;
    Statement st;
    if (st.Prepare(m_db, std::u16string(kCount) + Where(filter) + u";") != SQLITE_OK) {
        error = m_db ? LibraryMessage(m_db) : StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    Bind(st.get(), filter);
    if (st.Step() != SQLITE_ROW) {
        error = LibraryMessage(m_db);
        return false;
    }
    count = sqlite3_column_int64(st.get(), 0);
    return true;
}

bool CJournalReader::Rows(const JournalFilter& filter, long long offset, int limit,
                          std::vector<JournalRow>& out, std::u16string& error) {
    out.clear();
    Statement st;
    const std::u16string sql =
        std::u16string(kColumns) + Where(filter) + kOrder + u" LIMIT ? OFFSET ?;";
    if (st.Prepare(m_db, sql) != SQLITE_OK) {
        error = m_db ? LibraryMessage(m_db) : StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    int i = Bind(st.get(), filter);
    sqlite3_bind_int(st.get(), i++, limit);
    sqlite3_bind_int64(st.get(), i, offset);
    return ReadRows(st.get(), out, error);
}

bool CJournalReader::ReadRows(sqlite3_stmt* st, std::vector<JournalRow>& out,
                              std::u16string& error) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        ReadRow(st, out.emplace_back());
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(m_db);
        return false;
    }
    return true;
}

bool CJournalReader::PreparePage(const JournalFilter& filter, const JournalCursor& cursor,
                                 int limit, sqlite3_stmt*& st, std::u16string& error) {
    st = nullptr;
    if (!m_db) {
        error = StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    const std::u16string sql = JournalPageSql(filter);
    if (sqlite3_prepare16_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        error = LibraryMessage(m_db);
        sqlite3_finalize(st);
        st = nullptr;
        return false;
    }
    int i = Bind(st, filter);
    // Every time is "YYYY-MM-DD hh:mm:ss"; "~" sorts above all of them.
    const std::u16string time = cursor.time.empty() ? std::u16string(u"~") : cursor.time;
    BindText(st, i++, time);
    BindText(st, i++, time);
    sqlite3_bind_int64(st, i++, cursor.time.empty() ? INT64_MAX : cursor.id);
    sqlite3_bind_int(st, i, limit);
    return true;
}

bool CJournalReader::Page(const JournalFilter& filter, JournalCursor& cursor, int limit,
                          std::vector<JournalRow>& out, std::u16string& error) {
    out.clear();
    sqlite3_stmt* st = nullptr;
    if (!PreparePage(filter, cursor, limit, st, error))
        return false;
    const bool ok = ReadRows(st, out, error);
    sqlite3_finalize(st);
    if (!ok)
        return false;
    if (!out.empty()) {
        cursor.time = out.back().time;
        cursor.id = out.back().id;
    }
    return true;
}

int CJournalReader::PageEach(const JournalFilter& filter, JournalCursor& cursor, int limit,
                             const std::function<void(const JournalRowView&)>& each,
                             std::u16string& error) {
    sqlite3_stmt* st = nullptr;
    if (!PreparePage(filter, cursor, limit, st, error))
        return -1;
    auto text = [st](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st, i)))
                 : std::string_view();
    };
    int rows = 0, rc;
    JournalRowView row;
    std::string lastTime;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        row.id = sqlite3_column_int64(st, 0);
        row.time = text(1);
        row.kind = sqlite3_column_int(st, 2);
        row.cardType = NumberOrNone(st, 3);
        row.card = text(4);
        row.locker = NumberOrNone(st, 5);
        row.occupied = NumberOrNone(st, 6);
        row.limit = NumberOrNone(st, 7);
        row.battery = NumberOrNone(st, 8);
        row.outcome = sqlite3_column_int(st, 9);
        row.detail = text(10);
        each(row);
        cursor.id = row.id;
        lastTime.assign(row.time);
        ++rows;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(m_db);
        return -1;
    }
    if (rows > 0)
        cursor.time = Utf8ToUtf16(lastTime);
    return rows;
}

bool CJournalReader::CountSince(const JournalFilter& filter, long long afterId, long long& count,
                                std::u16string& error) {
    count = 0;
    std::u16string where = Where(filter);
    where += where.empty() ? u" WHERE " : u" AND ";
    where += u"Id > ?";
    Statement st;
    if (st.Prepare(m_db, std::u16string(kCount) + where + u";") != SQLITE_OK) {
        error = m_db ? LibraryMessage(m_db) : StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    sqlite3_bind_int64(st.get(), Bind(st.get(), filter), afterId);
    if (st.Step() != SQLITE_ROW) {
        error = LibraryMessage(m_db);
        return false;
    }
    count = sqlite3_column_int64(st.get(), 0);
    return true;
}

bool CJournalReader::MaxId(long long& id, std::u16string& error) {
    id = 0;
    Statement st;
    if (st.Prepare(m_db, u"SELECT MAX(Id) FROM DeskEvents;") != SQLITE_OK ||
        st.Step() != SQLITE_ROW) {
        error = m_db ? LibraryMessage(m_db) : StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    id = sqlite3_column_int64(st.get(), 0);
    return true;
}

bool CJournalReader::ChecksSince(long long afterId, std::vector<JournalCheck>& out,
                                 std::u16string& error) {
    out.clear();
    Statement st;
    if (st.Prepare(m_db, kJournalChecksSinceSql) != SQLITE_OK) {
        error = m_db ? LibraryMessage(m_db) : StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    sqlite3_bind_int64(st.get(), 1, afterId);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
        JournalCheck& c = out.emplace_back();
        c.id = sqlite3_column_int64(st.get(), 0);
        c.locker = NumberOrNone(st.get(), 1);
        c.battery = NumberOrNone(st.get(), 2);
        c.check.time = ColumnText(st.get(), 3);
        c.check.card = ColumnText(st.get(), 4);
    }
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(m_db);
        return false;
    }
    return true;
}

bool CJournalReader::BeginRead() {
    return m_db && sqlite3_exec(m_db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void CJournalReader::EndRead() {
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
}

bool CJournalReader::Newest(sqlite3_stmt*& cache, const char16_t* sql, int32_t locker,
                            LockerCheck& out) {
    out = {};
    if (!m_db)
        return false;
    if (!cache && sqlite3_prepare16_v2(m_db, sql, -1, &cache, nullptr) != SQLITE_OK)
        return false;
    sqlite3_reset(cache);
    sqlite3_bind_int(cache, 1, locker);
    const bool found = sqlite3_step(cache) == SQLITE_ROW;
    if (found) {
        out.time = ColumnText(cache, 0);
        out.card = ColumnText(cache, 1);
    }
    sqlite3_reset(cache); // holds no read lock between calls
    return found;
}

bool CJournalReader::LastCheck(int32_t locker, LockerCheck& out) {
    return Newest(m_lastCheck, kJournalLastCheckSql, locker, out);
}

bool CJournalReader::LastLowBattery(int32_t locker, LockerCheck& out) {
    return Newest(m_lastLow, kJournalLastLowSql, locker, out);
}
