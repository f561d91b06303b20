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

// What the station's picture held for a locker's row when its card was read.
struct RowSeen {
    bool inPicture = false; // false: the picture had no such locker; nothing below is known
    int32_t Status = 0;
    int64_t Flags = 0;
};

// A card's state for one locker. The row is written as
// "UPDATE Boxes SET Status = <Status>, Flags = <written Flags> WHERE N = <locker>;", where the
// written Flags are the row's Flags as the file holds them inside the writer's transaction, with
// bits 0-3 replaced by `battery` when it is non-zero: nothing the management program or another
// desk wrote meanwhile is undone.
struct LockerWrite {
    int32_t locker = 0;
    int32_t Status = 0; // 2: the card reports occupied lockers, 1: none
    // The card's battery over the Flags seen: what the row gets when the file still holds them.
    int64_t Flags = 0;
    int battery = 0; // the card's battery state; non-zero replaces bits 0-3, zero leaves them
    RowSeen seen{};
};

// The one statement a locker's row is written with, filled with integers only (decimal, the
// whole 64-bit Flags); a write kept over a crash is settled with the same text.
inline constexpr char16_t kUpdateBoxSql[] =
    u"UPDATE Boxes SET Status = %i, Flags = %i WHERE N = %i;";

// The Flags a card's battery state makes of a row's Flags.
constexpr int64_t CombineFlags(int64_t rowFlags, int battery) {
    return battery != 0 ? (rowFlags & ~int64_t{0xF}) | (battery & 0xF) : rowFlags;
}

enum class WriteState {
    Waiting,  // the file is busy (another program holds its lock), missing, or fails for a
              // reason that passes (a full disk, a read-only file...): the writer keeps trying
    Saved,    // the row is in the file with this Status and Flags
    Failed,   // the write cannot succeed (read-only file, I/O error, locker gone): `reason`
    Replaced, // not written: a newer state took its place (`reason` empty: this desk's next
              // card; otherwise why the file's row was left as it was)
};

struct WriteOutcome {
    uint64_t request = 0; // what Submit returned for this request
    int32_t locker = 0;
    // Saved: what the row holds now (written from the file's row); otherwise the card's state
    // over the Flags seen, which was not written.
    int32_t Status = 0;
    int64_t Flags = 0;
    WriteState state = WriteState::Waiting;
    // Waiting: the database's message for the busy file; Failed: the database's own reason
    // (or ours, in Russian, when the library has none, such as a locker no longer in the
    // file); Replaced: empty, or why the row's newer state was kept; empty otherwise.
    std::u16string reason;
    RowSeen seen{}; // what the picture held for the row when the card was read
    // What the request asked for: the card's state over the Flags seen (LockerWrite's Status
    // and Flags), whatever was written; what a keeper of requests finds this one by.
    int32_t askedStatus = 0;
    int64_t askedFlags = 0;
    // Saved: the rows written, 1 but for a number the management program entered more than
    // once (each such row is written, keeping its own Flags bits 4 and up).
    int rows = 0;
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
    // the database. A waiting request for the same locker is replaced (reported Replaced); a
    // zero battery state then keeps the one it replaced, which the row has not had yet.
    // 0 when the writer is not open or is finishing: nothing was queued.
    uint64_t Submit(const LockerWrite& write);

    // The state still waiting for `locker`, if any.
    bool Pending(int32_t locker, LockerWrite& out) const;
    // The lockers whose writes wait now, in locker order.
    std::vector<int32_t> PendingLockers() const;

    // Order across desks: a write that had to wait for the file keeps, once it has the lock,
    // what the management program changed in the row after the card was read and the card's
    // state would undo: a Status the station never writes (not 1 or 2), and battery bits it
    // cleared when the card reports a low battery. What is left of the card's state is
    // written; when nothing is, the write gives way (Replaced, with the reason). Changes that
    // may be another desk's card (or this desk's own earlier write) are not kept: the file
    // cannot tell which card is newer. On by default; off only to measure it.
    void SetGiveWay(bool on);

    // The end of the program: waits up to `graceMs` for the writes that wait, then stops the
    // thread. The lockers that were not saved, in locker order (each also reported Failed).
    std::vector<int32_t> Finish(int graceMs);

private:
    void Run();
    void Deliver(std::unique_lock<std::mutex>& lock); // the reports queued so far, in order
    void MarkWaiting(std::unique_lock<std::mutex>& lock, const std::u16string& reason);
    bool AskRow(std::unique_lock<std::mutex>& lock, int32_t locker);
    // On the writer's thread, before a try: true (with why) when the file at the path cannot
    // be written now: none stands there, or the one that does will not open. Another file
    // there is opened in place of the old one.
    bool FileGone(std::u16string& reason);

    struct Entry {
        uint64_t request = 0;
        LockerWrite write;
        bool toldWaiting = false;
        std::u16string toldReason; // why it waits, as last told
        bool waited = false;       // a try found the file busy
        bool rowAsked = false;     // the row was read (or tried) before the first try
        // The row when the card was read: as the file held it just before the first try (read
        // outside a transaction, so also while another connection holds the write lock) when
        // it could be read, else what the picture held.
        bool rowKnown = false;
        int32_t rowStatus = 0;
        int64_t rowFlags = 0;
    };

    std::mutex m_telling; // held while a report is told, so a removal waits for it
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;   // a request came in, or the writer is to end
    std::condition_variable m_idle;   // the queue became empty
    std::map<int32_t, Entry> m_queue; // by locker: one waiting state each
    bool m_giveWay = true;
    std::deque<WriteOutcome> m_reports; // told to the listeners by the writer's thread
    std::vector<LockerWriteListener*> m_listeners;
    uint64_t m_nextRequest = 1;
    uint64_t m_inFlight = 0; // the request the thread is writing now, 0 for none
    bool m_stop = false;
    bool m_finishing = false;
    sqlite3* m_db = nullptr;
    bool m_reconnect = false; // the writer's thread: open the file afresh before the next try
    std::u16string m_path;
    platform::FileIdentity m_identity; // of the file m_db has open
    std::thread m_thread;
};
