// Every value reaches a statement as a bound parameter, but the one update of the locker file,
// which keeps the text the writer uses.
#include "journal/write_outbox.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "db/sqlite_call.h"
#include "journal/journal_time.h"
#include "platform/files.h"
#include "res/string_ids.h"

#include <sqlite3.h>

namespace {

constexpr char16_t kTable[] =
    u"CREATE TABLE IF NOT EXISTS PendingWrites (Locker INTEGER PRIMARY KEY, Status INTEGER NOT "
    u"NULL, Flags INTEGER NOT NULL, SeenStatus INTEGER NOT NULL, SeenFlags INTEGER NOT NULL, At "
    u"TEXT NOT NULL);";
constexpr char16_t kPut[] = u"INSERT OR REPLACE INTO PendingWrites (Locker, Status, Flags, "
                            u"SeenStatus, SeenFlags, At) VALUES (?, ?, ?, ?, ?, ?);";
constexpr char16_t kRemoveIf[] =
    u"DELETE FROM PendingWrites WHERE Locker = ? AND Status = ? AND Flags = ?;";
constexpr char16_t kRemove[] = u"DELETE FROM PendingWrites WHERE Locker = ?;";
constexpr char16_t kAll[] =
    u"SELECT Locker, Status, Flags, SeenStatus, SeenFlags, At FROM PendingWrites ORDER BY Locker;";
constexpr int kBusyMs = 2000;

bool Exec(sqlite3* db, const char16_t* sql) {
    return RunStatement(db, sql) == SQLITE_OK;
}

std::u16string Format(int id, std::initializer_list<FormatArg> args) {
    char16_t text[1024];
    FormatTextArgs(text, std::size(text), StringText(id), args);
    return text;
}

} // namespace

std::u16string OutboxPathIn(std::u16string_view dataFolder) {
    std::u16string path(dataFolder);
    if (!path.empty() && path.back() != platform::kPathSeparator && path.back() != u'/')
        path.push_back(platform::kPathSeparator);
    path += u"keyvane";
    path.push_back(platform::kPathSeparator);
    path += u"outbox.db";
    return path;
}

CWriteOutbox::~CWriteOutbox() {
    sqlite3_close_v2(m_db);
}

bool CWriteOutbox::Open(const std::u16string& path, std::u16string& error) {
    std::lock_guard lock(m_mutex);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    const size_t cut = path.find_last_of(u"/\\");
    if (cut != std::u16string::npos)
        platform::CreateFolderTree(path.substr(0, cut + 1).c_str());
    sqlite3* db = nullptr;
    if (!OpenFile(path.c_str(), kBusyMs, db, error))
        return false;
    if (!Exec(db, u"PRAGMA journal_mode=WAL;") || !Exec(db, u"PRAGMA synchronous=FULL;") ||
        !Exec(db, kTable)) {
        error = LibraryMessage(db);
        sqlite3_close_v2(db);
        return false;
    }
    m_db = db;
    return true;
}

bool CWriteOutbox::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_db != nullptr;
}

bool CWriteOutbox::Put(const LockerWrite& write, int64_t seenStatus, int64_t seenFlags) {
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    Statement st;
    if (st.Prepare(m_db, kPut) != SQLITE_OK)
        return false;
    const std::u16string at = FormatJournalTime(platform::NowLocalDateTime());
    sqlite3_bind_int64(st.get(), 1, write.locker);
    sqlite3_bind_int64(st.get(), 2, write.Status);
    sqlite3_bind_int64(st.get(), 3, static_cast<int64_t>(write.Flags));
    sqlite3_bind_int64(st.get(), 4, seenStatus);
    sqlite3_bind_int64(st.get(), 5, seenFlags);
    sqlite3_bind_text16(st.get(), 6, at.data(), static_cast<int>(at.size() * sizeof(char16_t)),
                        SQLITE_TRANSIENT);
    return st.Step() == SQLITE_DONE;
}

void CWriteOutbox::RemoveIf(int32_t locker, int64_t status, int64_t flags) {
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    Statement st;
    if (st.Prepare(m_db, kRemoveIf) != SQLITE_OK)
        return;
    sqlite3_bind_int64(st.get(), 1, locker);
    sqlite3_bind_int64(st.get(), 2, status);
    sqlite3_bind_int64(st.get(), 3, flags);
    st.Step();
}

void CWriteOutbox::Forget(const LockerWrite& write) {
    RemoveIf(write.locker, write.Status, static_cast<int64_t>(write.Flags));
}

void CWriteOutbox::Remove(int32_t locker) {
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return;
    Statement st;
    if (st.Prepare(m_db, kRemove) != SQLITE_OK)
        return;
    sqlite3_bind_int64(st.get(), 1, locker);
    st.Step();
}

std::vector<OutboxEntry> CWriteOutbox::Entries() {
    std::lock_guard lock(m_mutex);
    std::vector<OutboxEntry> out;
    if (!m_db)
        return out;
    Statement st;
    if (st.Prepare(m_db, kAll) != SQLITE_OK)
        return out;
    while (st.Step() == SQLITE_ROW) {
        OutboxEntry e;
        e.write.locker = static_cast<int32_t>(sqlite3_column_int64(st.get(), 0));
        e.write.Status = static_cast<decltype(e.write.Status)>(sqlite3_column_int64(st.get(), 1));
        e.write.Flags = static_cast<decltype(e.write.Flags)>(sqlite3_column_int64(st.get(), 2));
        e.seenStatus = sqlite3_column_int64(st.get(), 3);
        e.seenFlags = sqlite3_column_int64(st.get(), 4);
        e.at = std::u16string(ColumnText(st.get(), 5));
        out.push_back(std::move(e));
    }
    return out;
}

void CWriteOutbox::OnWriteOutcome(const WriteOutcome& outcome) {
    // Only the state that was written (or can never be) leaves: a newer state of the same
    // locker, put meanwhile, stays. It is found by what it asked for (a saved row may hold
    // other Flags, built on the file's row). A write that gave way to the row's newer change
    // (replaced with a reason) will not be tried again either.
    const bool gaveWay = outcome.state == WriteState::Replaced && !outcome.reason.empty();
    if (outcome.state == WriteState::Saved || outcome.state == WriteState::Failed || gaveWay)
        RemoveIf(outcome.locker, outcome.askedStatus, outcome.askedFlags);
}

namespace {

// Settles one entry inside the open transaction.
RecoveredWrite Settle(sqlite3* db, const OutboxEntry& e) {
    RecoveredWrite r;
    r.entry = e;
    Statement row;
    if (row.Prepare(db, u"SELECT Status, Flags FROM Boxes WHERE N = ?;") != SQLITE_OK) {
        r.reason = LibraryMessage(db);
        return r;
    }
    sqlite3_bind_int64(row.get(), 1, e.write.locker);
    int rows = 0;
    int rc;
    while ((rc = row.Step()) == SQLITE_ROW) {
        if (rows++ == 0) {
            r.fileStatus = sqlite3_column_int64(row.get(), 0);
            r.fileFlags = sqlite3_column_int64(row.get(), 1);
        }
    }
    if (rc != SQLITE_DONE) {
        r.reason = LibraryMessage(db);
        return r;
    }
    if (rows == 0) {
        r.result = RecoveredWrite::Result::Removed;
        return r;
    }
    if (rows > 1) {
        r.result = RecoveredWrite::Result::Twice;
        return r;
    }
    if (r.fileStatus != e.seenStatus || r.fileFlags != e.seenFlags) {
        r.result = RecoveredWrite::Result::Changed;
        return r;
    }
    char16_t sql[160];
    FormatTextArgs(sql, std::size(sql), kUpdateBoxSql,
                   {static_cast<long long>(e.write.Status), static_cast<long long>(e.write.Flags),
                    e.write.locker});
    if (!Exec(db, sql)) {
        r.reason = LibraryMessage(db);
        return r;
    }
    r.result = RecoveredWrite::Result::Applied;
    return r;
}

} // namespace

bool RecoverOutbox(CWriteOutbox& outbox, const char16_t* lockerPath, int busyMs,
                   std::vector<RecoveredWrite>& settled, std::u16string& error) {
    settled.clear();
    const std::vector<OutboxEntry> entries = outbox.Entries();
    if (entries.empty())
        return true;
    // Never created here: an empty database at the management program's path would take the
    // entries as "removed" and leave the office a file with no map.
    sqlite3* db = nullptr;
    if (!OpenExistingFile(lockerPath, busyMs, db, error))
        return false;
    bool ok = Exec(db, u"BEGIN IMMEDIATE;");
    if (ok) {
        for (const OutboxEntry& e : entries)
            settled.push_back(Settle(db, e));
        ok = Exec(db, u"COMMIT;");
    }
    if (!ok) {
        error = LibraryMessage(db);
        if (!sqlite3_get_autocommit(db))
            Exec(db, u"ROLLBACK;");
        settled.clear();
    }
    sqlite3_close_v2(db);
    if (!ok)
        return false;
    // Only now that the file has what was applied: an entry goes once it is settled.
    for (const RecoveredWrite& r : settled)
        outbox.Remove(r.entry.write.locker);
    return true;
}

namespace {
std::u16string Lockers(const std::vector<RecoveredWrite>& settled, RecoveredWrite::Result result) {
    std::u16string list;
    for (const RecoveredWrite& r : settled) {
        if (r.result != result)
            continue;
        if (!list.empty())
            list += u", ";
        list += Utf8ToUtf16(std::to_string(r.entry.write.locker));
    }
    return list;
}
} // namespace

std::u16string RecoveredText(const std::vector<RecoveredWrite>& settled) {
    if (settled.empty())
        return {};
    std::u16string text = StringText(IDS_OUTBOX_HEAD);
    using R = RecoveredWrite::Result;
    for (auto [result, id] :
         {std::pair{R::Applied, IDS_OUTBOX_APPLIED}, std::pair{R::Changed, IDS_OUTBOX_CHANGED},
          std::pair{R::Removed, IDS_OUTBOX_REMOVED}, std::pair{R::Twice, IDS_OUTBOX_TWICE}}) {
        const std::u16string list = Lockers(settled, result);
        if (!list.empty())
            text += u" " + Format(id, {std::u16string_view(list)}) + u";";
    }
    for (const RecoveredWrite& r : settled)
        if (r.result == R::Failed)
            text +=
                u" " +
                Format(IDS_OUTBOX_FAILED,
                       {std::u16string_view(r.reason),
                        std::u16string_view(Utf8ToUtf16(std::to_string(r.entry.write.locker)))}) +
                u";";
    text.back() = u'.';
    return text;
}

std::u16string RecoveredReason(const RecoveredWrite& r) {
    const std::u16string_view at(r.entry.at);
    switch (r.result) {
    case RecoveredWrite::Result::Applied:
        return Format(IDS_OUTBOX_REASON_APPLIED, {at});
    case RecoveredWrite::Result::Changed:
        return Format(IDS_OUTBOX_REASON_CHANGED,
                      {static_cast<long long>(r.fileStatus), static_cast<long long>(r.fileFlags),
                       static_cast<long long>(r.entry.seenStatus),
                       static_cast<long long>(r.entry.seenFlags), at});
    case RecoveredWrite::Result::Removed:
        return Format(IDS_OUTBOX_REASON_REMOVED, {at});
    case RecoveredWrite::Result::Twice:
        return Format(IDS_OUTBOX_REASON_TWICE, {at});
    case RecoveredWrite::Result::Failed:
        break;
    }
    return Format(IDS_OUTBOX_REASON_FAILED, {std::u16string_view(r.reason), at});
}
