// Every value reaches a statement as a bound parameter, but the one update of the locker file,
// which keeps the text the writer uses.
#include "journal/write_outbox.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/sqlite_call.h"
#include "db/write_order.h"
#include "journal/journal_time.h"
#include "platform/files.h"
#include "res/string_ids.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// One row per card's write, keyed by its ticket.
constexpr char16_t kTable[] =
    u"CREATE TABLE IF NOT EXISTS CardWrites (Ticket INTEGER PRIMARY KEY AUTOINCREMENT, Locker "
    u"INTEGER NOT NULL, Status INTEGER NOT NULL, Battery INTEGER NOT NULL, Flags INTEGER NOT "
    u"NULL, SeenKnown INTEGER NOT NULL, SeenStatus INTEGER NOT NULL, SeenFlags INTEGER NOT NULL, "
    u"ReadAt INTEGER NOT NULL, At TEXT NOT NULL);";
// The one-entry-per-locker table of earlier runs: its entries are taken over once, as cards
// read before any other (their read time was not kept).
constexpr char16_t kTakeOver[] =
    u"INSERT INTO CardWrites (Locker, Status, Battery, Flags, SeenKnown, SeenStatus, SeenFlags, "
    u"ReadAt, At) SELECT Locker, Status, Flags & 15, Flags, 1, SeenStatus, SeenFlags, 0, At FROM "
    u"PendingWrites ORDER BY Locker;";
constexpr char16_t kPut[] =
    u"INSERT INTO CardWrites (Locker, Status, Battery, Flags, SeenKnown, SeenStatus, SeenFlags, "
    u"ReadAt, At) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";
constexpr char16_t kRemove[] = u"DELETE FROM CardWrites WHERE Ticket = ?;";
constexpr char16_t kAll[] =
    u"SELECT Ticket, Locker, Status, Battery, Flags, SeenKnown, SeenStatus, "
    u"SeenFlags, ReadAt, At FROM CardWrites ORDER BY ReadAt, Ticket;";
constexpr int kBusyMs = 2000;

bool Exec(sqlite3* db, const char16_t* sql) {
    return RunStatement(db, sql) == SQLITE_OK;
}

bool HasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;", -1,
                           &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    const bool has = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return has;
}

// Sized for its texts: a list of many lockers or a long reason is never cut.
std::u16string Format(int id, std::initializer_list<FormatArg> args) {
    return FormatWhole(StringText(id), args);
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
    bool ok = Exec(db, u"PRAGMA journal_mode=WAL;") && Exec(db, u"PRAGMA synchronous=FULL;") &&
              Exec(db, kTable);
    if (ok && HasTable(db, "PendingWrites")) {
        ok = Exec(db, u"BEGIN IMMEDIATE;") && Exec(db, kTakeOver) &&
             Exec(db, u"DROP TABLE PendingWrites;") && Exec(db, u"COMMIT;");
        if (!ok && !sqlite3_get_autocommit(db))
            Exec(db, u"ROLLBACK;");
    }
    if (!ok) {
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

bool CWriteOutbox::Put(LockerWrite& write) {
    std::lock_guard lock(m_mutex);
    if (!m_db)
        return false;
    if (write.readAt == 0)
        write.readAt = CardReadTimeNow();
    // Synced: the entry must be on the disk before the writer (and any dialog) has the write.
    if (!Exec(m_db, u"PRAGMA synchronous=FULL;"))
        return false;
    Statement st;
    if (st.Prepare(m_db, kPut) != SQLITE_OK)
        return false;
    const std::u16string at = FormatJournalTime(platform::NowLocalDateTime());
    sqlite3_bind_int64(st.get(), 1, write.locker);
    sqlite3_bind_int64(st.get(), 2, write.Status);
    sqlite3_bind_int64(st.get(), 3, write.battery);
    sqlite3_bind_int64(st.get(), 4, static_cast<int64_t>(write.Flags));
    sqlite3_bind_int64(st.get(), 5, write.seen.inPicture ? 1 : 0);
    sqlite3_bind_int64(st.get(), 6, write.seen.Status);
    sqlite3_bind_int64(st.get(), 7, write.seen.Flags);
    sqlite3_bind_int64(st.get(), 8, write.readAt);
    sqlite3_bind_text16(st.get(), 9, at.data(), static_cast<int>(at.size() * sizeof(char16_t)),
                        SQLITE_TRANSIENT);
    if (st.Step() != SQLITE_DONE)
        return false;
    write.ticket = static_cast<uint64_t>(sqlite3_last_insert_rowid(m_db));
    return true;
}

bool CWriteOutbox::Remove(const std::vector<uint64_t>& tickets, std::u16string& error) {
    std::lock_guard lock(m_mutex);
    if (!m_db) {
        error = CodeMessage(SQLITE_MISUSE);
        return false;
    }
    if (tickets.empty())
        return true;
    // Not synced: see the head of the header.
    bool ok = Exec(m_db, u"PRAGMA synchronous=NORMAL;") && Exec(m_db, u"BEGIN IMMEDIATE;");
    if (ok) {
        Statement st;
        ok = st.Prepare(m_db, kRemove) == SQLITE_OK;
        for (size_t i = 0; ok && i < tickets.size(); ++i) {
            sqlite3_bind_int64(st.get(), 1, static_cast<int64_t>(tickets[i]));
            ok = st.Step() == SQLITE_DONE && sqlite3_reset(st.get()) == SQLITE_OK;
        }
        // Still in the transaction: a step that made the library roll back must not let the
        // commit below stand for the removals made before it.
        ok = ok && !sqlite3_get_autocommit(m_db);
    }
    if (ok) {
        ok = Exec(m_db, u"COMMIT;");
    }
    if (!ok) {
        error = LibraryMessage(m_db);
        if (!sqlite3_get_autocommit(m_db))
            Exec(m_db, u"ROLLBACK;");
    }
    return ok;
}

bool CWriteOutbox::Forget(const LockerWrite& write) {
    std::u16string error;
    return write.ticket == 0 || Remove({write.ticket}, error);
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
        sqlite3_stmt* s = st.get();
        e.ticket = static_cast<uint64_t>(sqlite3_column_int64(s, 0));
        e.write.ticket = e.ticket;
        e.write.locker = static_cast<int32_t>(sqlite3_column_int64(s, 1));
        e.write.Status = static_cast<int32_t>(sqlite3_column_int64(s, 2));
        e.write.battery = static_cast<int>(sqlite3_column_int64(s, 3) & 0xF);
        e.write.Flags = sqlite3_column_int64(s, 4);
        e.write.seen.inPicture = sqlite3_column_int64(s, 5) != 0;
        e.write.seen.Status = static_cast<int32_t>(sqlite3_column_int64(s, 6));
        e.write.seen.Flags = sqlite3_column_int64(s, 7);
        e.write.readAt = sqlite3_column_int64(s, 8);
        e.seenStatus = e.write.seen.Status;
        e.seenFlags = e.write.seen.Flags;
        e.at = std::u16string(ColumnText(s, 9));
        out.push_back(std::move(e));
    }
    return out;
}

void CWriteOutbox::OnWriteOutcome(const WriteOutcome& outcome) {
    if (outcome.state == WriteState::Waiting || outcome.state == WriteState::Kept ||
        outcome.tickets.empty())
        return;
    std::u16string error;
    if (!Remove(outcome.tickets, error)) {
        char16_t text[512];
        FormatTextArgs(text, std::size(text), StringText(IDS_OUTBOX_NOT_REMOVED),
                       {outcome.locker, std::u16string_view(error)});
        Trace(text);
    }
}

namespace {

// Settles one entry inside the open transaction, by the writer's order rule. False when a step
// failed: the whole settling is then rolled back.
bool Settle(sqlite3* db, bool record, const OutboxEntry& e, RecoveredWrite& r) {
    r.entry = e;
    Statement row;
    if (row.Prepare(db, u"SELECT Status, Flags FROM Boxes WHERE N = ?;") != SQLITE_OK)
        return false;
    sqlite3_bind_int64(row.get(), 1, e.write.locker);
    int rows = 0;
    int rc;
    while ((rc = row.Step()) == SQLITE_ROW) {
        if (rows++ == 0) {
            r.fileStatus = sqlite3_column_int64(row.get(), 0);
            r.fileFlags = sqlite3_column_int64(row.get(), 1);
        }
    }
    if (rc != SQLITE_DONE || row.Finalize() != SQLITE_OK)
        return false;
    if (rows == 0) {
        r.result = RecoveredWrite::Result::Removed;
        return true;
    }
    if (rows > 1) {
        r.result = RecoveredWrite::Result::Twice;
        return true;
    }
    DeskRecord desks;
    if (record && ReadDeskRecord(db, e.write.locker, desks) != SQLITE_OK)
        return false;
    OrderedWrite w;
    w.Status = e.write.Status;
    w.battery = e.write.battery;
    w.readAt = e.write.readAt;
    w.batteryAt = e.write.readAt;
    w.seenKnown = e.write.seen.inPicture;
    w.seenStatus = e.write.seen.Status;
    w.seenFlags = e.write.seen.Flags;
    w.batterySeenFlags = e.write.seen.Flags;
    const OrderDecision d = DecideOrder(static_cast<int32_t>(r.fileStatus), r.fileFlags, desks, w);
    r.reason = GiveWayReason(d);
    if (!d.rowChanges) {
        // The file holds a newer state, or this one already.
        r.result =
            r.reason.empty() ? RecoveredWrite::Result::Applied : RecoveredWrite::Result::Changed;
        return true;
    }
    char16_t sql[160];
    FormatTextArgs(
        sql, std::size(sql), kUpdateBoxSql,
        {static_cast<long long>(d.Status), static_cast<long long>(d.Flags), e.write.locker});
    if (!Exec(db, sql) || (record && WriteDeskRecord(db, e.write.locker, d.record) != SQLITE_OK))
        return false;
    r.fileStatus = d.Status;
    r.fileFlags = d.Flags;
    r.result = RecoveredWrite::Result::Applied;
    return true;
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
    std::u16string recordError;
    const bool record = AttachOrderRecord(db, lockerPath, recordError);
    if (!record) {
        char16_t text[1024];
        FormatTextArgs(text, std::size(text), StringText(IDS_WRITE_TRACE_NO_RECORD),
                       {std::u16string_view(OrderRecordPathFor(lockerPath)),
                        std::u16string_view(recordError)});
        Trace(text);
    }
    bool ok = Exec(db, u"BEGIN IMMEDIATE;");
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        RecoveredWrite r;
        // A statement that makes the library roll the transaction back leaves the connection in
        // autocommit: what follows would be written one by one, and the commit would fail
        // after some were. Any of that ends the whole settling.
        ok = Settle(db, record, entries[i], r) && !sqlite3_get_autocommit(db);
        settled.push_back(std::move(r));
    }
    if (ok)
        ok = Exec(db, u"COMMIT;");
    if (!ok) {
        error = LibraryMessage(db);
        if (!sqlite3_get_autocommit(db))
            Exec(db, u"ROLLBACK;");
        settled.clear();
    }
    sqlite3_close_v2(db);
    if (!ok)
        return false;
    // Only now that the file has what was applied. A removal that fails leaves the entries to
    // be settled again, which the record makes a no-op.
    std::vector<uint64_t> tickets;
    for (const RecoveredWrite& r : settled)
        tickets.push_back(r.entry.ticket);
    std::u16string removeError;
    if (!outbox.Remove(tickets, removeError)) {
        char16_t text[512];
        FormatTextArgs(text, std::size(text), StringText(IDS_OUTBOX_NOT_REMOVED),
                       {0, std::u16string_view(removeError)});
        Trace(text);
    }
    return true;
}

namespace {
std::u16string Lockers(const std::vector<RecoveredWrite>& settled, RecoveredWrite::Result result) {
    std::u16string list;
    std::vector<int32_t> named; // a locker with two cards is named once
    for (const RecoveredWrite& r : settled) {
        if (r.result != result ||
            std::find(named.begin(), named.end(), r.entry.write.locker) != named.end())
            continue;
        named.push_back(r.entry.write.locker);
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
        if (!r.reason.empty())
            return Format(IDS_OUTBOX_REASON_APPLIED, {at}) + u"; " + r.reason;
        return Format(IDS_OUTBOX_REASON_APPLIED, {at});
    case RecoveredWrite::Result::Changed:
        return Format(IDS_OUTBOX_REASON_CHANGED, {std::u16string_view(r.reason), at});
    case RecoveredWrite::Result::Removed:
        return Format(IDS_OUTBOX_REASON_REMOVED, {at});
    case RecoveredWrite::Result::Twice:
        return Format(IDS_OUTBOX_REASON_TWICE, {at});
    case RecoveredWrite::Result::Failed:
        break;
    }
    return Format(IDS_OUTBOX_REASON_FAILED, {std::u16string_view(r.reason), at});
}
