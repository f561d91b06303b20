// The write-back thread. Each try is one short transaction around the update, so a locker
// number that is in the file more than once (or no more) is found before anything is kept,
// and a busy file is let go of between tries.
#include "db/locker_writer.h"

#include "common/format.h"
#include "common/trace.h"
#include "db/sqlite_call.h"

#include <chrono>

namespace {

constexpr char16_t kUpdateBox[] = u"UPDATE Boxes SET Status = %i, Flags = %i WHERE N = %i;";
constexpr size_t kStatementSize = 128;

constexpr char16_t kLockerGone[] = u"шкафчика %i больше нет в базе";
constexpr char16_t kLockerTwice[] = u"шкафчик %i есть в базе несколько раз (%i)";
constexpr char16_t kNotSavedAtEnd[] = u"программа закрыта, пока база была занята";
constexpr char16_t kTraceWaiting[] = u"Шкафчик %i: база занята (%s), запись ожидает";
constexpr char16_t kTraceSaved[] = u"Шкафчик %i: записан, Status = %i, Flags = %i";
constexpr char16_t kTraceFailed[] = u"Шкафчик %i: не записан: %s";
constexpr char16_t kFileMissing[] = u"файла базы шкафчиков нет на месте (%s)";
constexpr char16_t kTraceReopened[] =
    u"Запись в базу: файл %s заменён другим, записи идут в новый файл";

enum class Attempt { Saved, Busy, Failed };

bool IsBusy(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::u16string Formatted(const char16_t* format, std::initializer_list<FormatArg> args) {
    char16_t text[256];
    FormatTextArgs(text, std::size(text), format, args);
    return text;
}

// A statement with no rows; the library's code.
int Run(sqlite3* db, const char16_t* sql) {
    Statement stmt;
    int rc = stmt.Prepare(db, sql);
    if (rc != SQLITE_OK)
        return rc;
    rc = stmt.Step();
    if (rc != SQLITE_DONE)
        return rc;
    return stmt.Finalize();
}

// A try that went wrong ends its transaction; a busy file is tried again, anything else not.
Attempt Fail(sqlite3* db, int rc, std::u16string& reason) {
    reason = LibraryMessage(db);
    if (!sqlite3_get_autocommit(db))
        Run(db, u"ROLLBACK;");
    return IsBusy(rc) ? Attempt::Busy : Attempt::Failed;
}

Attempt WriteOnce(sqlite3* db, const LockerWrite& w, std::u16string& reason) {
    int rc = Run(db, u"BEGIN IMMEDIATE;");
    if (rc != SQLITE_OK)
        return Fail(db, rc, reason);
    char16_t sql[kStatementSize];
    FormatTextArgs(sql, kStatementSize, kUpdateBox, {w.Status, w.Flags, w.locker});
    rc = Run(db, sql);
    if (rc != SQLITE_OK)
        return Fail(db, rc, reason);
    const int changed = sqlite3_changes(db);
    if (changed != 1) {
        // Removed meanwhile, or entered twice by the management program: one card must never
        // rewrite another locker's row.
        Run(db, u"ROLLBACK;");
        reason = changed == 0 ? Formatted(kLockerGone, {w.locker})
                              : Formatted(kLockerTwice, {w.locker, changed});
        return Attempt::Failed;
    }
    rc = Run(db, u"COMMIT;");
    if (rc != SQLITE_OK)
        return Fail(db, rc, reason);
    return Attempt::Saved;
}

void TraceOutcome(const WriteOutcome& o) {
    char16_t text[512];
    switch (o.state) {
    case WriteState::Waiting:
        FormatTextArgs(text, std::size(text), kTraceWaiting,
                       {o.locker, std::u16string_view(o.reason)});
        break;
    case WriteState::Saved:
        FormatTextArgs(text, std::size(text), kTraceSaved, {o.locker, o.Status, o.Flags});
        break;
    case WriteState::Failed:
        FormatTextArgs(text, std::size(text), kTraceFailed,
                       {o.locker, std::u16string_view(o.reason)});
        break;
    case WriteState::Replaced:
        return;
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
    if (!OpenFile(path, kBusyWaitMs, m_db, error))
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
    // The one being written now is reported by its own try; an older one only waiting is
    // replaced here.
    if (!added && it->second.request != m_inFlight)
        m_reports.push_back(
            MakeOutcome(it->second.request, it->second.write, WriteState::Replaced));
    it->second = Entry{request, write, false};
    m_wake.notify_all();
    return request;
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
        m_reports.push_back(
            MakeOutcome(entry.request, entry.write, WriteState::Failed, kNotSavedAtEnd));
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

// The management program may move another file over the locker file, or delete it and make
// it anew: a connection on the old file would write where nobody reads ("attempt to write a
// readonly database" once it is gone). Each try writes to the file at the path; while there
// is none, the write waits as it does behind a lock.
bool CLockerWriter::FileGone(std::u16string& reason) {
    platform::FileIdentity now;
    if (platform::GetFileIdentity(m_path.c_str(), now) != 0) {
        reason = Formatted(kFileMissing, {std::u16string_view(m_path)});
        return true;
    }
    if (now == m_identity)
        return false;
    sqlite3* fresh = nullptr;
    if (!OpenExistingFile(m_path.c_str(), kBusyWaitMs, fresh, reason))
        return true;
    sqlite3_close_v2(m_db);
    m_db = fresh;
    m_identity = now;
    Trace(Formatted(kTraceReopened, {std::u16string_view(m_path)}));
    return false;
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
            const Entry entry = it->second;
            m_inFlight = entry.request;
            lock.unlock();
            std::u16string reason;
            const Attempt result =
                FileGone(reason) ? Attempt::Busy : WriteOnce(m_db, entry.write, reason);
            lock.lock();
            m_inFlight = 0;
            it = m_queue.find(entry.write.locker);
            const bool replaced = it == m_queue.end() || it->second.request != entry.request;
            if (result == Attempt::Busy) {
                if (replaced)
                    m_reports.push_back(
                        MakeOutcome(entry.request, entry.write, WriteState::Replaced));
                // The lock is the whole file's: every locker still queued waits for it too.
                for (auto& [locker, waiting] : m_queue) {
                    if (waiting.toldWaiting)
                        continue;
                    waiting.toldWaiting = true;
                    m_reports.push_back(
                        MakeOutcome(waiting.request, waiting.write, WriteState::Waiting, reason));
                }
                busy = true;
                break;
            }
            m_reports.push_back(
                MakeOutcome(entry.request, entry.write,
                            result == Attempt::Saved ? WriteState::Saved : WriteState::Failed,
                            std::move(reason)));
            if (!replaced)
                it = m_queue.erase(it);
            else
                it = m_queue.upper_bound(entry.write.locker);
        }
        if (busy) {
            Deliver(lock);
            m_wake.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs),
                            [&] { return m_stop || !m_reports.empty(); });
        }
    }
}
