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
#include "db/write_order.h"
#include "res/string_ids.h"

#include <chrono>
#include <random>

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

// What one try needs beside the write: the card's state with its order, and whether the order
// record could be attached to the connection (without it only the office's changes are seen,
// by the row at card time).
struct TryContext {
    OrderedWrite ordered;
    bool orderOn = true;
    bool record = false;
};

struct TryResult {
    Attempt attempt = Attempt::Failed;
    std::u16string reason;
    int32_t Status = 0; // Saved: what the row holds now; GaveWay: what it holds
    int64_t Flags = 0;
    int rows = 0; // Saved: the rows numbered as the locker, each written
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
        result.reason = FormatWhole(StringText(IDS_WRITE_LOCKER_GONE), {w.locker});
        result.attempt = Attempt::Failed;
        return result;
    }
    DeskRecord record;
    if (context.record) {
        rc = ReadDeskRecord(db, w.locker, record);
        if (rc != SQLITE_OK) {
            result.attempt = Fail(db, rc, result.reason);
            return result;
        }
    }
    const OrderDecision d =
        DecideOrder(row.Status, row.Flags, record, context.ordered, context.orderOn);
    result.reason = GiveWayReason(d);
    result.Status = d.Status;
    result.Flags = d.Flags;
    result.rows = row.count;
    if (!d.rowChanges) {
        // Nothing of the card is newer than the file, or the file holds it already: the row
        // and the record stay.
        RunStatement(db, u"ROLLBACK;");
        result.attempt = result.reason.empty() ? Attempt::Saved : Attempt::GaveWay;
        return result;
    }
    char16_t sql[kStatementSize];
    if (row.count == 1) {
        FormatTextArgs(sql, kStatementSize, kUpdateBoxSql,
                       {d.Status, static_cast<long long>(d.Flags), w.locker});
    } else {
        // The number is on more rows than one (entered twice by the management program): the
        // statement by number writes them all, each keeping its own bits 4 and up, and takes
        // the card's battery bits where the first row's were changed.
        const bool battery = (d.Flags & 0xF) != (row.Flags & 0xF);
        FormatTextArgs(sql, kStatementSize, kUpdateBoxRowsSql,
                       {d.Status, battery ? ~0xFLL : -1LL,
                        battery ? static_cast<long long>(d.Flags & 0xF) : 0LL, w.locker});
    }
    rc = RunStatement(db, sql);
    if (rc == SQLITE_OK && sqlite3_changes(db) != row.count) {
        // the count was read in this transaction; kept as a guard
        RunStatement(db, u"ROLLBACK;");
        result.reason =
            FormatWhole(StringText(IDS_WRITE_LOCKER_TWICE), {w.locker, sqlite3_changes(db)});
        result.attempt = Attempt::Failed;
        return result;
    }
    if (rc == SQLITE_OK && context.record)
        rc = WriteDeskRecord(db, w.locker, d.record);
    if (rc == SQLITE_OK)
        rc = RunStatement(db, u"COMMIT;");
    if (rc != SQLITE_OK) {
        result.attempt = Fail(db, rc, result.reason);
        return result;
    }
    result.attempt = Attempt::Saved;
    return result;
}

void TraceOutcome(const WriteOutcome& o) {
    // Sized for the reason, which may name a long path.
    std::u16string text;
    switch (o.state) {
    case WriteState::Waiting:
        text = FormatWhole(StringText(IDS_WRITE_TRACE_WAITING),
                           {o.locker, std::u16string_view(o.reason)});
        break;
    case WriteState::Saved:
        text = FormatWhole(StringText(IDS_WRITE_TRACE_SAVED),
                           {o.locker, o.Status, static_cast<long long>(o.Flags)});
        if (!o.reason.empty())
            text += u"; " + o.reason;
        break;
    case WriteState::Failed:
        text = FormatWhole(StringText(IDS_WRITE_TRACE_FAILED),
                           {o.locker, std::u16string_view(o.reason)});
        break;
    case WriteState::Replaced:
    case WriteState::Kept:
        if (o.reason.empty())
            return;
        text = FormatWhole(StringText(IDS_WRITE_TRACE_GAVE_WAY),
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

// The outcome that ends a request: it settles its own outbox key and those it took on.
WriteOutcome FinalOutcome(uint64_t request, const LockerWrite& w, const std::vector<uint64_t>& more,
                          WriteState state, std::u16string reason = {}) {
    WriteOutcome o = MakeOutcome(request, w, state, std::move(reason));
    if (w.ticket != 0)
        o.tickets.push_back(w.ticket);
    o.tickets.insert(o.tickets.end(), more.begin(), more.end());
    return o;
}

// A random name per run: two desks never share one, and a desk's runs need not be told apart.
std::u16string RandomDeskName() {
    std::random_device device;
    std::mt19937_64 bits((static_cast<uint64_t>(device()) << 32) ^ device() ^
                         static_cast<uint64_t>(CardReadTimeNow()));
    const uint64_t value = bits();
    std::u16string name;
    for (int shift = 60; shift >= 0; shift -= 4)
        name.push_back(u"0123456789abcdef"[(value >> shift) & 0xF]);
    return name;
}

} // namespace

CLockerWriter::CLockerWriter() : m_desk(RandomDeskName()) {}

void CLockerWriter::SetDeskName(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_desk = name;
}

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
    if (newest.readAt == 0)
        newest.readAt = CardReadTimeNow();
    Entry entry;
    entry.request = request;
    entry.rowKnown = newest.seen.inPicture;
    entry.rowStatus = newest.seen.Status;
    entry.rowFlags = newest.seen.Flags;
    entry.batteryAt = newest.readAt;
    if (!added) {
        Entry& older = it->second;
        // A low battery the waiting state reported is still the last non-zero one: a newer
        // card with a normal battery keeps it, as the row would have had it, with the time it
        // was read and the row it was read over.
        if (newest.battery == 0 && older.write.battery != 0) {
            newest.battery = older.write.battery;
            newest.Flags = CombineFlags(newest.Flags, newest.battery);
            entry.ownBattery = false;
            entry.batteryAt = older.batteryAt;
            entry.batterySeenKnown = older.ownBattery ? older.rowKnown : older.batterySeenKnown;
            entry.batterySeenFlags = older.ownBattery ? older.rowFlags : older.batterySeenFlags;
        }
        // The older card's outbox keys go on with the newer one, which settles them: until then
        // a crash or the end of the run keeps them all, each applied by its own card's time.
        entry.tickets = older.tickets;
        if (older.write.ticket != 0)
            entry.tickets.push_back(older.write.ticket);
        // The one being written now is reported by its own try; an older one only waiting is
        // replaced here.
        if (older.request != m_inFlight)
            m_reports.push_back(MakeOutcome(older.request, older.write, WriteState::Replaced));
    }
    entry.write = newest;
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

std::vector<int32_t> CLockerWriter::Finish(int graceMs, bool keep, std::vector<int32_t>* kept) {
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
    // Kept ones stay in the outbox; failed ones leave it with their keys. A write the outbox
    // never took has nothing to be kept by.
    for (const auto& [locker, entry] : m_queue) {
        const bool keptHere = keep && entry.write.ticket != 0;
        if (keptHere && kept)
            kept->push_back(locker);
        m_reports.push_back(keptHere ? MakeOutcome(entry.request, entry.write, WriteState::Kept,
                                                   StringText(IDS_WRITE_KEPT_AT_END))
                                     : FinalOutcome(entry.request, entry.write, entry.tickets,
                                                    WriteState::Failed,
                                                    StringText(IDS_WRITE_NOT_SAVED_AT_END)));
    }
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
// their rows read now, unless no file stands at the path (the connection would read the old
// one). The first read that is refused ends the reading.
void CLockerWriter::MarkWaiting(std::unique_lock<std::mutex>& lock, const std::u16string& reason,
                                bool canRead) {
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
        if (!waiting.rowAsked && canRead)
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
        m_recordOn = nullptr; // a new connection, perhaps at the old one's address
        if (!(m_identity == before))
            Trace(FormatWhole(StringText(IDS_WRITE_TRACE_REOPENED), {std::u16string_view(m_path)}));
        return false;
    case PathFile::Missing:
        reason = FormatWhole(StringText(IDS_WRITE_FILE_MISSING), {std::u16string_view(m_path)});
        return true;
    case PathFile::Unopened:
        return true;
    }
    return true;
}

// The record is attached once per connection: a connection opened on a new file at the path
// gets it again. Without it the writer still writes, judging only the office's changes.
int CLockerWriter::AttachRecord(std::u16string& reason) {
    if (m_recordOn == m_db && m_db)
        return 1;
    std::u16string error;
    if (!AttachOrderRecord(m_db, m_path, error)) {
        // The attachment reads the locker file's schema: behind another program's lock it
        // waits like a write.
        if (IsBusy(sqlite3_errcode(m_db))) {
            reason = DbFailureText(m_db);
            return 0;
        }
        if (!m_recordTold) {
            m_recordTold = true;
            Trace(FormatWhole(
                StringText(IDS_WRITE_TRACE_NO_RECORD),
                {std::u16string_view(OrderRecordPathFor(m_path)), std::u16string_view(error)}));
        }
        return -1;
    }
    m_recordOn = m_db;
    return 1;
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
            const int32_t locker = it->first;
            lock.unlock();
            // The file at the path first: a row read on the old connection after the file was
            // replaced would be a row nobody has any more.
            TryResult result;
            bool unready = FileGone(result.reason);
            int record = unready ? -1 : AttachRecord(result.reason);
            if (record == 0)
                unready = true; // busy: waits as behind the lock, no row read now
            lock.lock();
            it = m_queue.find(locker);
            if (it == m_queue.end())
                break;
            if (!unready && !it->second.rowAsked) {
                // The row as it is about when the card was read, before this try can find the
                // file busy and another desk's write can land while it waits.
                AskRow(lock, locker);
                it = m_queue.find(locker);
                if (it == m_queue.end())
                    break;
            }
            const Entry entry = it->second;
            TryContext context;
            context.orderOn = m_giveWay;
            context.record = record > 0;
            OrderedWrite& o = context.ordered;
            o.Status = entry.write.Status;
            o.battery = entry.write.battery;
            o.readAt = entry.write.readAt;
            o.desk = m_desk;
            o.batteryAt = entry.batteryAt;
            o.seenKnown = entry.rowKnown;
            o.seenStatus = entry.rowStatus;
            o.seenFlags = entry.rowFlags;
            o.batterySeenFlags = entry.ownBattery ? entry.rowFlags : entry.batterySeenFlags;
            if (!entry.ownBattery && !entry.batterySeenKnown)
                o.batterySeenFlags = entry.rowFlags; // nothing better known
            m_inFlight = entry.request;
            lock.unlock();
            if (unready)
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
                MarkWaiting(lock, result.reason, !unready);
                busy = true;
                break;
            }
            WriteOutcome outcome;
            switch (result.attempt) {
            case Attempt::Saved:
                outcome = FinalOutcome(entry.request, entry.write, entry.tickets, WriteState::Saved,
                                       std::move(result.reason));
                outcome.Status = result.Status;
                outcome.Flags = result.Flags;
                outcome.rows = result.rows;
                if (result.rows > 1)
                    Trace(FormatWhole(StringText(IDS_WRITE_TRACE_ROWS),
                                      {entry.write.locker, result.rows}));
                break;
            case Attempt::GaveWay:
                outcome = FinalOutcome(entry.request, entry.write, entry.tickets,
                                       WriteState::Replaced, std::move(result.reason));
                outcome.Status = result.Status;
                outcome.Flags = result.Flags;
                break;
            default:
                outcome = FinalOutcome(entry.request, entry.write, entry.tickets,
                                       WriteState::Failed, std::move(result.reason));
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
