#pragma once
// The one write-back of the station, made off the user-interface thread: a locker's Status
// and Flags after a card check. The writer owns a connection of its own and a thread; while
// the management program holds the file's lock it keeps trying, and the newest state asked
// for a locker replaces an older one that still waits. Nothing is ever dropped quietly: every
// request ends as saved, failed (with the database's own reason) or replaced by a newer one.
#include "platform/files.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

// The state to write: "UPDATE Boxes SET Status = <Status>, Flags = <Flags> WHERE N = <locker>;"
struct LockerWrite {
    int32_t locker = 0;
    int32_t Status = 0;
    int32_t Flags = 0;
};

enum class WriteState {
    Waiting,  // the file is busy (another program holds its lock); the writer keeps trying
    Saved,    // the row is in the file with this Status and Flags
    Failed,   // the write cannot succeed (read-only file, I/O error, locker gone): `reason`
    Replaced, // a newer state for the same locker took this one's place before it was written
};

struct WriteOutcome {
    uint64_t request = 0; // what Submit returned for this request
    int32_t locker = 0;
    int32_t Status = 0; // the state this outcome is about
    int32_t Flags = 0;
    WriteState state = WriteState::Waiting;
    // Waiting: the database's message for the busy file; Failed: the database's own reason
    // (or ours, in Russian, when the library has none, such as a locker no longer in the
    // file); empty otherwise.
    std::u16string reason;
};

// Told about every change of a request's state, in order, on the writer's own thread. A
// listener must not block or call back into the writer; one that needs another thread hands
// the outcome over (the window's listener queues it to the user-interface thread).
class LockerWriteListener {
public:
    virtual ~LockerWriteListener() = default;
    virtual void OnWriteOutcome(const WriteOutcome& outcome) = 0;
};

class CLockerWriter {
public:
    // Between two tries while the file is busy: each try waits this long for the lock, then
    // lets go of the file for the pause, so the management program's readers are never shut
    // out by a writer that waits. A released lock is taken within a pause and a wait.
    static constexpr int kBusyWaitMs = 100;
    static constexpr int kRetryPauseMs = 200;
    // How long the end of the program waits for writes that still wait.
    static constexpr int kShutdownGraceMs = 2000;

    CLockerWriter();
    ~CLockerWriter(); // stops at once; writes still waiting are reported Failed
    CLockerWriter(const CLockerWriter&) = delete;
    CLockerWriter& operator=(const CLockerWriter&) = delete;

    // Listeners are added before Open. A listener that goes before the writer removes
    // itself; the removal waits for a report being told to it at that moment.
    void AddListener(LockerWriteListener* listener);
    void RemoveListener(LockerWriteListener* listener);

    // Opens the writer's own connection on the locker file and starts its thread; the
    // library's message on failure.
    bool Open(const char16_t* path, std::u16string& error);

    // Queues `write` and returns its request number (never 0) at once, without waiting on
    // the database. A waiting request for the same locker is replaced (reported Replaced).
    // 0 when the writer is not open or is finishing: nothing was queued.
    uint64_t Submit(const LockerWrite& write);

    // The state still waiting for `locker`, if any: a newer card's Flags build on it.
    bool Pending(int32_t locker, LockerWrite& out) const;
    // The lockers whose writes wait now, in locker order.
    std::vector<int32_t> PendingLockers() const;

    // The end of the program: waits up to `graceMs` for the writes that wait, then stops the
    // thread. The lockers that were not saved, in locker order (each also reported Failed).
    std::vector<int32_t> Finish(int graceMs);

private:
    void Run();
    void Deliver(std::unique_lock<std::mutex>& lock); // the reports queued so far, in order
    // On the writer's thread, before a try: true when no file stands at the path now.
    bool FileGone(std::u16string& reason);

    struct Entry {
        uint64_t request = 0;
        LockerWrite write;
        bool toldWaiting = false;
    };

    std::mutex m_telling; // held while a report is told, so a removal waits for it
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;     // a request came in, or the writer is to end
    std::condition_variable m_idle;     // the queue became empty
    std::map<int32_t, Entry> m_queue;   // by locker: one waiting state each
    std::deque<WriteOutcome> m_reports; // told to the listeners by the writer's thread
    std::vector<LockerWriteListener*> m_listeners;
    uint64_t m_nextRequest = 1;
    uint64_t m_inFlight = 0; // the request the thread is writing now, 0 for none
    bool m_stop = false;
    bool m_finishing = false;
    sqlite3* m_db = nullptr;
    std::u16string m_path;
    platform::FileIdentity m_identity; // of the file m_db has open
    std::thread m_thread;
};
