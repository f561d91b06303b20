// The write-back thread. Each try is one short transaction: the row is read first, so the new
// Flags build on what the file holds at that moment and a locker number that is in the file
// more than once (or no more) is found before anything is kept; a busy file is let go of
// between tries.
#include "db/locker_writer.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/trace.h"
#include "db/file_at_path.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"
#include "res/string_ids.h"

#include <chrono>

namespace {

constexpr char16_t kSelectRow[] = u"SELECT Status, Flags FROM Boxes WHERE N = ?1;";
constexpr size_t kStatementSize = 160;
// Every row numbered N: Status set, bits 0-3 of each row's own Flags replaced (mask ~15 and the
// battery) or kept (mask -1 and 0). Filled with integers only.
constexpr char16_t kUpdateBoxRowsSql[] =
    u"UPDATE Boxes SET Status = %i, Flags = (coalesce(Flags, 0) & %i) | %i WHERE N = %i;";

// Passing: the file cannot be written for a reason that passes (a full disk, a read-only file,
// an I/O error...): tried again like a busy file, on a fresh connection.
enum class Attempt { Saved, Busy, Passing, Failed, GaveWay };

// Room for the format and every text it is given whole: a reason that names the file's path
// must not be cut, however long the path.
std::u16string Formatted(const char16_t* format, std::initializer_list<FormatArg> args) {
    size_t room = std::char_traits<char16_t>::length(format) + 64;
    for (const FormatArg& arg : args)
        room += arg.kind == FormatArg::Text16 ? arg.text16.size() : arg.text8.size() + 24;
    std::u16string text(room, u'\0');
    text.resize(FormatTextArgs(text.data(), text.size(), format, args));
    return text;
}

// A try that went wrong ends its transaction; a busy file, or one that fails for a reason
// that passes, is tried again, anything else not.
Attempt Fail(sqlite3* db, int rc, std::u16string& reason) {
    const int extended = sqlite3_extended_errcode(db);
    const int code = (extended & 0xFF) == (rc & 0xFF) ? extended : rc;
    reason = DbFailureText(code, LibraryMessage(db));
    if (!sqlite3_get_autocommit(db))
        RunStatement(db, u"ROLLBACK;");
    return IsBusy(code)             ? Attempt::Busy
           : IsPassingFailure(code) ? Attempt::Passing
                                    : Attempt::Failed;
}

struct RowRead {
    int rc = SQLITE_OK; // the library's code for the read
    int count = 0;      // rows with the number
    int32_t Status = 0; // of the first
    int64_t Flags = 0;
};

// The rows numbered `locker`: how many, and the first one's Status and Flags.
RowRead ReadRow(sqlite3* db, int32_t locker) {
    RowRead row;
    Statement stmt;
    row.rc = stmt.Prepare(db, kSelectRow);
    if (row.rc != SQLITE_OK)
        return row;
    sqlite3_bind_int(stmt.get(), 1, locker);
    while ((row.rc = stmt.Step()) == SQLITE_ROW) {
        if (row.count++ == 0) {
            row.Status = sqlite3_column_int(stmt.get(), 0);
            row.Flags = sqlite3_column_int64(stmt.get(), 1);
        }
    }
    row.rc = row.rc == SQLITE_DONE ? stmt.Finalize() : row.rc;
    return row;
}

// The card's state as it may land on `row` without undoing a change that the management
// program made after the card was read (the row was `was` then). Only its changes can be told
// apart in the row: the station writes no Status but 1 and 2 and never clears battery bits, so
// another Status, or battery bits cleared, are the office's (a locker blocked, a battery
// changed) and are kept. A change to 1 or 2 or to other battery bits may be another desk's card,
// read before or after this one: nothing in the file orders the two, and the card lands.
void KeepNewerParts(int32_t rowStatus, int64_t rowFlags, int32_t wasStatus, int64_t wasFlags,
                    int32_t& status, int& battery) {
    const bool stationStatus = rowStatus == 1 || rowStatus == 2;
    if (rowStatus != wasStatus && !stationStatus && status != rowStatus)
        status = rowStatus;
    if (battery != 0 && (wasFlags & 0xF) != 0 && (rowFlags & 0xF) == 0)
        battery = 0;
}

// What one try needs beside the write: whether it must keep what the office changed in the
// row after its card was read, and the row as it was then.
struct TryContext {
    bool giveWay = false; // the write waited and knows the row as it was at its card
    int32_t rowStatus = 0;
    int64_t rowFlags = 0;
};

struct TryResult {
    Attempt attempt = Attempt::Failed;
    std::u16string reason;
    int32_t Status = 0; // Saved: what the row holds now; GaveWay: what it held
    int64_t Flags = 0;
    bool keptNewer = false; // a newer part of the row was kept over the card's
    int rows = 0;           // Saved: the rows written
};

TryResult WriteOnce(sqlite3* db, const LockerWrite& w, const TryContext& context) {
    TryResult result;
    int rc = RunStatement(db, u"BEGIN IMMEDIATE;");
    if (rc != SQLITE_OK) {
        result.attempt = Fail(db, rc, result.reason);
        return result;
    }
    const RowRead row = ReadRow(db, w.locker);
    if (row.rc != SQLITE_OK) {
        result.attempt = Fail(db, row.rc, result.reason);
        return result;
    }
    if (row.count == 0) {
        RunStatement(db, u"ROLLBACK;");
        result.reason = Formatted(StringText(IDS_WRITE_LOCKER_GONE), {w.locker});
        result.attempt = Attempt::Failed;
        return result;
    }
    int32_t status = w.Status;
    int battery = w.battery;
    if (context.giveWay)
        KeepNewerParts(row.Status, row.Flags, context.rowStatus, context.rowFlags, status, battery);
    result.keptNewer = status != w.Status || battery != w.battery;
    if (status != w.Status && CombineFlags(row.Flags, battery) == row.Flags) {
        // The card's Status gave way and nothing else of it is left to write.
        RunStatement(db, u"ROLLBACK;");
        result.attempt = Attempt::GaveWay;
        result.Status = row.Status;
        result.Flags = row.Flags;
        result.reason = Formatted(StringText(IDS_WRITE_GAVE_WAY),
                                  {w.locker, row.Status, static_cast<long long>(row.Flags)});
        return result;
    }
    result.Status = status;
    result.Flags = CombineFlags(row.Flags, battery);
    char16_t sql[kStatementSize];
    if (row.count == 1) {
        FormatTextArgs(sql, kStatementSize, kUpdateBoxSql,
                       {result.Status, static_cast<long long>(result.Flags), w.locker});
    } else {
        // The number is on more rows than one (entered twice by the management program): the
        // statement by number writes them all, each keeping its own bits 4 and up.
        const long long keep = battery != 0 ? ~0xFLL : -1LL;
        FormatTextArgs(sql, kStatementSize, kUpdateBoxRowsSql,
                       {result.Status, keep, battery != 0 ? battery & 0xF : 0, w.locker});
    }
    result.rows = row.count;
    rc = RunStatement(db, sql);
    if (rc != SQLITE_OK) {
        result.attempt = Fail(db, rc, result.reason);
        return result;
    }
    if (sqlite3_changes(db) != row.count) { // counted in this transaction; kept as a guard
        RunStatement(db, u"ROLLBACK;");
        result.reason =
            Formatted(StringText(IDS_WRITE_LOCKER_TWICE), {w.locker, sqlite3_changes(db)});
        result.attempt = Attempt::Failed;
        return result;
    }
    rc = RunStatement(db, u"COMMIT;");
    if (rc != SQLITE_OK) {
        result.attempt = Fail(db, rc, result.reason);
        return result;
    }
    result.attempt = Attempt::Saved;
    return result;
}

void TraceOutcome(const WriteOutcome& o) {
    char16_t text[512];
    switch (o.state) {
    case WriteState::Waiting:
        FormatTextArgs(text, std::size(text), StringText(IDS_WRITE_TRACE_WAITING),
                       {o.locker, std::u16string_view(o.reason)});
        break;
    case WriteState::Saved:
        FormatTextArgs(text, std::size(text), StringText(IDS_WRITE_TRACE_SAVED),
                       {o.locker, o.Status, static_cast<long long>(o.Flags)});
        break;
    case WriteState::Failed:
        FormatTextArgs(text, std::size(text), StringText(IDS_WRITE_TRACE_FAILED),
                       {o.locker, std::u16string_view(o.reason)});
        break;
    case WriteState::Replaced:
        if (o.reason.empty())
            return;
        FormatTextArgs(text, std::size(text), StringText(IDS_WRITE_TRACE_GAVE_WAY),
                       {o.locker, std::u16string_view(o.reason)});
        break;
    }
    Trace(text);
}

WriteOutcome MakeOutcome(uint64_t request, const LockerWrite& w, WriteState state,
                         std::u16string reason = {}) {
    WriteOutcome o;
    o.request = request;
    o.locker = w.locker;
    o.Status = w.Status;
    o.Flags = w.Flags;
    o.state = state;
    o.reason = std::move(reason);
    o.seen = w.seen;
    o.askedStatus = w.Status;
    o.askedFlags = w.Flags;
    return o;
}

} // namespace

CLockerWriter::CLockerWriter() = default;

CLockerWriter::~CLockerWriter() {
    Finish(0);
    sqlite3_close_v2(m_db);
}

void CLockerWriter::AddListener(LockerWriteListener* listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(listener);
}

void CLockerWriter::RemoveListener(LockerWriteListener* listener) {
    std::lock_guard<std::mutex> telling(m_telling);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_listeners, listener);
}

bool CLockerWriter::Open(const char16_t* path, std::u16string& error) {
    if (m_thread.joinable()) {
        error = CodeMessage(SQLITE_MISUSE);
        return false;
    }
    // Only this short wait per try: the retries are ours, with the file let go in between.
    if (!OpenExistingFile(path, kBusyWaitMs, m_db, error))
        return false;
    m_path = path;
    platform::GetFileIdentity(path, m_identity);
    m_thread = std::thread(&CLockerWriter::Run, this);
    return true;
}

uint64_t CLockerWriter::Submit(const LockerWrite& write) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable() || m_finishing || m_stop)
        return 0;
    const uint64_t request = m_nextRequest++;
    auto [it, added] = m_queue.try_emplace(write.locker);
    LockerWrite newest = write;
    if (!added) {
        // A low battery the waiting state reported is still the last non-zero one: a newer
        // card with a normal battery keeps it, as the row would have had it.
        if (newest.battery == 0 && it->second.write.battery != 0) {
            newest.battery = it->second.write.battery;
            newest.Flags = CombineFlags(newest.Flags, newest.battery);
        }
        // The one being written now is reported by its own try; an older one only waiting is
        // replaced here.
        if (it->second.request != m_inFlight)
            m_reports.push_back(
                MakeOutcome(it->second.request, it->second.write, WriteState::Replaced));
    }
    Entry entry;
    entry.request = request;
    entry.write = newest;
    entry.rowKnown = newest.seen.inPicture;
    entry.rowStatus = newest.seen.Status;
    entry.rowFlags = newest.seen.Flags;
    it->second = entry;
    m_wake.notify_all();
    return request;
}

void CLockerWriter::SetGiveWay(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_giveWay = on;
}

bool CLockerWriter::Pending(int32_t locker, LockerWrite& out) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_queue.find(locker);
    if (it == m_queue.end())
        return false;
    out = it->second.write;
    return true;
}

std::vector<int32_t> CLockerWriter::PendingLockers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int32_t> lockers;
    for (const auto& [locker, entry] : m_queue)
        lockers.push_back(locker);
    return lockers;
}

std::vector<int32_t> CLockerWriter::Finish(int graceMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finishing = true;
    if (graceMs > 0)
        m_idle.wait_for(lock, std::chrono::milliseconds(graceMs),
                        [&] { return m_queue.empty() && m_inFlight == 0; });
    m_stop = true;
    m_wake.notify_all();
    lock.unlock();
    if (m_thread.joinable())
        m_thread.join();
    lock.lock();
    // The thread is gone: what it did not tell is told here, on the caller's thread.
    for (const auto& [locker, entry] : m_queue)
        m_reports.push_back(MakeOutcome(entry.request, entry.write, WriteState::Failed,
                                        StringText(IDS_WRITE_NOT_SAVED_AT_END)));
    std::vector<int32_t> unsaved;
    for (const auto& [locker, entry] : m_queue)
        unsaved.push_back(locker);
    m_queue.clear();
    Deliver(lock);
    return unsaved;
}

void CLockerWriter::Deliver(std::unique_lock<std::mutex>& lock) {
    while (!m_reports.empty()) {
        const WriteOutcome outcome = std::move(m_reports.front());
        m_reports.pop_front();
        lock.unlock();
        TraceOutcome(outcome);
        {
            std::lock_guard<std::mutex> telling(m_telling);
            std::vector<LockerWriteListener*> listeners;
            {
                std::lock_guard<std::mutex> relock(m_mutex);
                listeners = m_listeners;
            }
            for (LockerWriteListener* listener : listeners)
                listener->OnWriteOutcome(outcome);
        }
        lock.lock();
    }
}

// Reads the row of the queued `locker` once, outside a transaction (readers get in while
// another connection holds the write lock): the row as it was when its card was read, for the
// order across desks. False when the file refused the read (locked for readers too): the
// entry keeps what the picture held.
bool CLockerWriter::AskRow(std::unique_lock<std::mutex>& lock, int32_t locker) {
    auto it = m_queue.find(locker);
    if (it == m_queue.end())
        return true;
    it->second.rowAsked = true;
    const uint64_t request = it->second.request;
    lock.unlock();
    const RowRead row = ReadRow(m_db, locker);
    lock.lock();
    it = m_queue.find(locker);
    if (row.rc == SQLITE_OK && it != m_queue.end() && it->second.request == request &&
        row.count == 1) {
        it->second.rowKnown = true;
        it->second.rowStatus = row.Status;
        it->second.rowFlags = row.Flags;
    }
    return row.rc == SQLITE_OK;
}

// The lockers still queued after a busy try wait for the same lock; those not tried yet have
// their rows read now. The first read that is refused ends the reading.
void CLockerWriter::MarkWaiting(std::unique_lock<std::mutex>& lock, const std::u16string& reason) {
    std::vector<int32_t> unasked;
    for (auto& [locker, waiting] : m_queue) {
        waiting.waited = true;
        // Told again when the reason changes (the lock let go, the disk full now): the desk
        // reads why the write waits, not why it waited first.
        if (!waiting.toldWaiting || waiting.toldReason != reason) {
            waiting.toldWaiting = true;
            waiting.toldReason = reason;
            m_reports.push_back(
                MakeOutcome(waiting.request, waiting.write, WriteState::Waiting, reason));
        }
        if (!waiting.rowAsked)
            unasked.push_back(locker);
    }
    for (int32_t locker : unasked)
        if (!AskRow(lock, locker))
            break;
}

// The management program may move another file over the locker file, or delete it and make
// it anew: a connection on the old file would write where nobody reads ("attempt to write a
// readonly database" once it is gone). Each try writes to the file at the path; while there
// is none, the write waits as it does behind a lock.
bool CLockerWriter::FileGone(std::u16string& reason) {
    if (m_reconnect) {
        m_reconnect = false;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    int error = 0;
    const platform::FileIdentity before = m_identity;
    switch (FollowFileAtPath(m_path, kBusyWaitMs, m_identity, m_db, error, reason)) {
    case PathFile::Same:
        return false;
    case PathFile::Reopened:
        if (!(m_identity == before))
            Trace(Formatted(StringText(IDS_WRITE_TRACE_REOPENED), {std::u16string_view(m_path)}));
        return false;
    case PathFile::Missing:
        reason = Formatted(StringText(IDS_WRITE_FILE_MISSING), {std::u16string_view(m_path)});
        return true;
    case PathFile::Unopened:
        return true;
    }
    return true;
}

void CLockerWriter::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Deliver(lock);
        if (m_stop)
            return;
        if (m_queue.empty()) {
            m_idle.notify_all();
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || !m_reports.empty(); });
            continue;
        }
        // One round over the waiting lockers; the first busy try ends it, since the lock is
        // the whole file's.
        bool busy = false;
        for (auto it = m_queue.begin(); it != m_queue.end() && !m_stop;) {
            if (!it->second.rowAsked) {
                // The row as it is about when the card was read, before this try can find the
                // file busy and another desk's write can land while it waits.
                AskRow(lock, it->first);
                it = m_queue.find(it->first);
                if (it == m_queue.end())
                    break;
            }
            const Entry entry = it->second;
            TryContext context;
            context.giveWay = m_giveWay && entry.waited && entry.rowKnown;
            context.rowStatus = entry.rowStatus;
            context.rowFlags = entry.rowFlags;
            m_inFlight = entry.request;
            lock.unlock();
            TryResult result;
            if (FileGone(result.reason))
                result.attempt = Attempt::Busy;
            else
                result = WriteOnce(m_db, entry.write, context);
            lock.lock();
            m_inFlight = 0;
            it = m_queue.find(entry.write.locker);
            const bool replaced = it == m_queue.end() || it->second.request != entry.request;
            if (result.attempt == Attempt::Passing)
                m_reconnect = true; // a connection that found the file read-only stays so
            if (result.attempt == Attempt::Busy || result.attempt == Attempt::Passing) {
                if (replaced)
                    m_reports.push_back(
                        MakeOutcome(entry.request, entry.write, WriteState::Replaced));
                MarkWaiting(lock, result.reason);
                busy = true;
                break;
            }
            WriteOutcome outcome;
            switch (result.attempt) {
            case Attempt::Saved:
                if (result.keptNewer) {
                    char16_t text[256];
                    FormatTextArgs(
                        text, std::size(text), StringText(IDS_WRITE_TRACE_KEPT_NEWER),
                        {entry.write.locker, result.Status, static_cast<long long>(result.Flags)});
                    Trace(text);
                }
                outcome = MakeOutcome(entry.request, entry.write, WriteState::Saved);
                outcome.Status = result.Status;
                outcome.Flags = result.Flags;
                outcome.rows = result.rows;
                if (result.rows > 1)
                    Trace(Formatted(StringText(IDS_WRITE_TRACE_ROWS),
                                    {entry.write.locker, result.rows}));
                break;
            case Attempt::GaveWay:
                outcome = MakeOutcome(entry.request, entry.write, WriteState::Replaced,
                                      std::move(result.reason));
                break;
            default:
                outcome = MakeOutcome(entry.request, entry.write, WriteState::Failed,
                                      std::move(result.reason));
                break;
            }
            m_reports.push_back(std::move(outcome));
            if (!replaced)
                m_queue.erase(it);
            // Told at once, so that a listener hears of each row about when it is in the file.
            Deliver(lock);
            it = m_queue.upper_bound(entry.write.locker);
        }
        if (busy) {
            Deliver(lock);
            // A card that comes in meanwhile has its row read at once, not after the pause.
            m_wake.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs), [&] {
                if (m_stop || !m_reports.empty())
                    return true;
                for (const auto& [locker, waiting] : m_queue)
                    if (!waiting.rowAsked)
                        return true;
                return false;
            });
        }
    }
}
