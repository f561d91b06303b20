// Every value reaches a statement as a bound parameter; no text from a card, a port or the
// operator is ever part of a statement's text.
#include "journal/journal_db.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"
#include "platform/files.h"
#include "res/string_ids.h"

#include <sqlite3.h>

const char16_t kJournalTable[] =
    u"CREATE TABLE IF NOT EXISTS DeskEvents (Id INTEGER PRIMARY KEY, At TEXT NOT NULL, "
    u"Kind INTEGER NOT NULL, CardType INTEGER, Card TEXT, Locker INTEGER, Occupied INTEGER, "
    u"LockerLimit INTEGER, Battery INTEGER, Outcome INTEGER, Detail TEXT);"
    u"CREATE INDEX IF NOT EXISTS DeskEventsAt ON DeskEvents (At);"
    u"CREATE INDEX IF NOT EXISTS DeskEventsLocker ON DeskEvents (Locker, At);"
    u"CREATE INDEX IF NOT EXISTS DeskEventsKind ON DeskEvents (Kind, At);";

namespace {

constexpr char16_t kInsert[] =
    u"INSERT INTO DeskEvents (At, Kind, CardType, Card, Locker, Occupied, LockerLimit, Battery, "
    u"Outcome, Detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr char16_t kDeleteOld[] = u"DELETE FROM DeskEvents WHERE At < ?;";
constexpr char16_t kDeleteOverCap[] =
    u"DELETE FROM DeskEvents WHERE Id <= (SELECT MAX(Id) FROM DeskEvents) - ?;";
// The reports window reads while the writer writes: with a write-ahead log neither waits.
constexpr int kBusyTimeoutMs = 2000;

void BindText(sqlite3_stmt* st, int i, const std::u16string& text) {
    sqlite3_bind_text16(st, i, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                        SQLITE_TRANSIENT);
}

void BindNumber(sqlite3_stmt* st, int i, int32_t value) {
    if (value < 0)
        sqlite3_bind_null(st, i);
    else
        sqlite3_bind_int(st, i, value);
}

// What went wrong with a step on `db`, in words the desk can act on, the library's after them.
std::u16string Reason(sqlite3* db) {
    return DbFailureText(db);
}

} // namespace

std::vector<std::u16string> CheckFindings(std::u16string_view rowText) {
    std::vector<std::u16string> out;
    while (!rowText.empty()) {
        const size_t nl = rowText.find(u'\n');
        std::u16string_view line = rowText.substr(0, nl);
        rowText.remove_prefix(nl == std::u16string_view::npos ? rowText.size() : nl + 1);
        while (!line.empty() && (line.back() == u'\r' || line.back() == u' '))
            line.remove_suffix(1);
        // "*** in database main ***" only says which file the findings below it are about.
        if (line.empty() || (line.substr(0, 3) == u"***" && line.size() >= 3 &&
                             line.substr(line.size() - 3) == u"***"))
            continue;
        out.emplace_back(line);
    }
    return out;
}

std::u16string DamageText(const std::vector<std::u16string>& findings) {
    if (findings.empty())
        return StringText(IDS_JOURNAL_DAMAGED);
    // Sized for the first finding, so it is kept whole.
    std::u16string text(findings.front().size() + 128, u'\0');
    text.resize(FormatTextArgs(
        text.data(), text.size(),
        StringText(findings.size() > 1 ? IDS_JOURNAL_DAMAGED_MORE : IDS_JOURNAL_DAMAGED_AT),
        {std::u16string_view(findings.front()), static_cast<long long>(findings.size() - 1)}));
    return text;
}

std::u16string JournalPathIn(std::u16string_view dataFolder) {
    std::u16string path(dataFolder);
    if (!path.empty() && path.back() != platform::kPathSeparator && path.back() != u'/')
        path.push_back(platform::kPathSeparator);
    path += u"keyvane";
    path.push_back(platform::kPathSeparator);
    path += u"journal.db";
    return path;
}

CJournalDb::~CJournalDb() {
    Close();
}

void CJournalDb::Close() {
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool CJournalDb::Exec(const char16_t* sql, std::u16string& error) {
    // Each statement of the text is prepared and stepped in turn.
    const char16_t* rest = sql;
    while (rest && *rest) {
        sqlite3_stmt* st = nullptr;
        const void* tail = nullptr;
        if (sqlite3_prepare16_v2(m_db, rest, -1, &st, &tail) != SQLITE_OK) {
            error = Reason(m_db);
            return false;
        }
        if (!st) // only blanks were left
            break;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            error = Reason(m_db);
            return false;
        }
        rest = static_cast<const char16_t*>(tail);
    }
    return true;
}

bool CJournalDb::Open(const std::u16string& path, std::u16string& error) {
    Close();
    const size_t cut = path.find_last_of(u"/\\");
    if (cut != std::u16string::npos) {
        const std::u16string folder = path.substr(0, cut + 1);
        if (platform::CreateFolderTree(folder.c_str()) != 0) {
            error = StringText(IDS_JOURNAL_NO_FOLDER);

            return false;
        }
    }
    if (sqlite3_open16(path.c_str(), &m_db) != SQLITE_OK) {
        error = Reason(m_db);
        Close();
        return false;
    }
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    // A new file keeps its texts in UTF-8 (a file opened by name in UTF-16 would otherwise be
    // made UTF-16, with every digit twice its size); an existing file keeps its own.
    if (!Exec(u"PRAGMA encoding = 'UTF-8';", error)) {
        Close();
        return false;
    }
    // A damaged file opens without complaint: the check reads it whole, before the first row.
    {
        Statement check;
        if (check.Prepare(m_db, u"PRAGMA quick_check;") != SQLITE_OK) {
            error = Reason(m_db);
            Close();
            return false;
        }
        int rc = check.Step();
        if (rc != SQLITE_ROW) {
            error = Reason(m_db);
            Close();
            return false;
        }
        const std::u16string verdict(ColumnText(check.get(), 0));
        if (verdict != u"ok") {
            std::vector<std::u16string> findings = CheckFindings(verdict);
            while (check.Step() == SQLITE_ROW)
                for (std::u16string& f : CheckFindings(std::u16string(ColumnText(check.get(), 0))))
                    findings.push_back(std::move(f));
            error = DamageText(findings);
            Close();
            return false;
        }
    }
    if (!Exec(u"PRAGMA journal_mode=WAL;", error) || !Exec(kJournalTable, error)) {
        Close();
        return false;
    }
    if (sqlite3_prepare16_v2(m_db, kInsert, -1, &m_insert, nullptr) != SQLITE_OK) {
        error = Reason(m_db);
        Close();
        return false;
    }
    return true;
}

long long CJournalDb::Prune(const std::u16string& firstDay, long long maxRows,
                            std::u16string& error) {
    if (!m_db) {
        error = StringText(IDS_JOURNAL_NOT_OPEN);
        return -1;
    }
    long long removed = 0;
    {
        Statement st;
        if (st.Prepare(m_db, kDeleteOld) != SQLITE_OK) {
            error = Reason(m_db);
            return -1;
        }
        BindText(st.get(), 1, firstDay);
        if (st.Step() != SQLITE_DONE) {
            error = Reason(m_db);
            return -1;
        }
        removed += sqlite3_changes(m_db);
    }
    {
        Statement st;
        if (st.Prepare(m_db, kDeleteOverCap) != SQLITE_OK) {
            error = Reason(m_db);
            return -1;
        }
        sqlite3_bind_int64(st.get(), 1, maxRows);
        if (st.Step() != SQLITE_DONE) {
            error = Reason(m_db);
            return -1;
        }
        removed += sqlite3_changes(m_db);
    }
    return removed;
}

bool CJournalDb::Append(const std::vector<JournalEvent>& events, std::u16string& error) {
    if (!m_db || !m_insert) {
        error = StringText(IDS_JOURNAL_NOT_OPEN);
        return false;
    }
    if (!Exec(u"BEGIN;", error))
        return false;
    for (const JournalEvent& e : events) {
        sqlite3_reset(m_insert);
        sqlite3_clear_bindings(m_insert);
        BindText(m_insert, 1, e.time);
        sqlite3_bind_int(m_insert, 2, static_cast<int>(e.kind));
        BindNumber(m_insert, 3, e.cardType);
        if (!e.card.empty())
            BindText(m_insert, 4, e.card);
        BindNumber(m_insert, 5, e.locker);
        BindNumber(m_insert, 6, e.occupied);
        BindNumber(m_insert, 7, e.limit);
        BindNumber(m_insert, 8, e.battery);
        if (e.outcome != JournalOutcome::None)
            sqlite3_bind_int(m_insert, 9, static_cast<int>(e.outcome));
        if (!e.detail.empty())
            BindText(m_insert, 10, e.detail);
        if (sqlite3_step(m_insert) != SQLITE_DONE) {
            error = Reason(m_db);
            sqlite3_reset(m_insert);
            std::u16string ignored;
            Exec(u"ROLLBACK;", ignored);
            return false;
        }
    }
    sqlite3_reset(m_insert);
    if (!Exec(u"COMMIT;", error)) {
        std::u16string ignored;
        Exec(u"ROLLBACK;", ignored);
        return false;
    }
    return true;
}
