#pragma once
// The one write-back of the station, made off the user-interface thread: a locker's Status
// and Flags after a card check. The writer owns a connection of its own and a thread; while
// the management program holds the file's lock it keeps trying, and the newest state asked
// for a locker replaces an older one that still waits. Every write lands in the order its card
// was read, across desks, and never over a change the office made after the card
// (db/write_order.h). Nothing is ever dropped quietly: every request ends as saved, failed
// (with the database's own reason), replaced by a newer one, given way (with what the file
// holds) or kept for the next start.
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
    int64_t readAt = 0;  // when the card was read (CardReadTimeNow); 0: Submit stamps it
    uint64_t ticket = 0; // the crash outbox's key for this card's write; 0: none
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
              // card, which carries this one on; otherwise why the file's row was left as it
              // was, with what it holds now)
    Kept,     // the program ended while the file was busy: kept in the outbox, `reason` says
              // it will be written at the next start
};

struct WriteOutcome {
    uint64_t request = 0; // what Submit returned for this request
    int32_t locker = 0;
    // Saved, and Replaced with a reason: what the row holds now; otherwise the card's state
    // over the Flags seen, which was not written.
    int32_t Status = 0;
    int64_t Flags = 0;
    WriteState state = WriteState::Waiting;
    // Waiting: the database's message for the busy file; Failed: the database's own reason
    // (or ours, in Russian, when the library has none, such as a locker no longer in the
    // file); Replaced: empty, or why the row's newer state was kept; Saved: empty, or which
    // part of the card gave way to a newer state; Kept: that it is written at the next start.
    // The same words go to the dialog, the journal and the trace.
    std::u16string reason;
    RowSeen seen{}; // what the picture held for the row when the card was read
    // What the request asked for: the card's state over the Flags seen (LockerWrite's Status
    // and Flags), whatever was written; what a keeper of requests finds this one by.
    int32_t askedStatus = 0;
    int64_t askedFlags = 0;
    // Saved: the rows written, 1 but for a number the management program entered more than
    // once (each such row is written, keeping its own Flags bits 4 and up).
    int rows = 0;
    // The outbox keys this outcome settles: the request's own and those of the older cards it
    // took on (a merged low battery). Empty for Waiting and Kept, and for a Replaced without
    // reason, whose key went on with the newer card.
    std::vector<uint64_t> tickets;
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

    // The desk's name in the order record (a random one by default, new each run).
    void SetDeskName(const std::u16string& name);

    // Listeners are added before Open. A listener that goes before the writer removes
    // itself; the removal waits for a report being told to it at that moment.
    void AddListener(LockerWriteListener* listener);
    void RemoveListener(LockerWriteListener* listener);

    // Opens the writer's own connection on the locker file and starts its thread; the
    // library's message on failure.
    bool Open(const char16_t* path, std::u16string& error);

    // Queues `write` and returns its request number (never 0) at once, without waiting on
    // the database. A waiting request for the same locker is replaced (reported Replaced); a
    // zero battery state then keeps the one it replaced, which the row has not had yet, with
    // that card's read time. 0 when the writer is not open or is finishing: nothing was queued.
    uint64_t Submit(const LockerWrite& write);

    // The state still waiting for `locker`, if any.
    bool Pending(int32_t locker, LockerWrite& out) const;
    // The lockers whose writes wait now, in locker order.
    std::vector<int32_t> PendingLockers() const;

    // The order rule (db/write_order.h). On by default; off only to measure without it: every
    // card then lands whatever the file holds.
    void SetGiveWay(bool on);

    // The end of the program: waits up to `graceMs` for the writes that wait, then stops the
    // thread. The lockers that were not saved, in locker order. When `keep` (an outbox has the
    // writes for the next start), a write with an outbox ticket is reported Kept and its
    // locker also listed in `kept`; every other one is reported Failed.
    std::vector<int32_t> Finish(int graceMs, bool keep = false,
                                std::vector<int32_t>* kept = nullptr);

private:
    void Run();
    void Deliver(std::unique_lock<std::mutex>& lock); // the reports queued so far, in order
    void MarkWaiting(std::unique_lock<std::mutex>& lock, const std::u16string& reason,
                     bool canRead);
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
        // The low-battery report carried: this card's own, or an older card's taken on.
        bool ownBattery = true;
        int64_t batteryAt = 0;
        bool batterySeenKnown = false;
        int64_t batterySeenFlags = 0;
        std::vector<uint64_t> tickets; // outbox keys of the older cards taken on
    };
    // On the writer's thread, once per connection: 1 attached, 0 the file is busy (`reason`),
    // -1 the record cannot be had.
    int AttachRecord(std::u16string& reason);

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
    std::u16string m_desk;
    sqlite3* m_recordOn = nullptr;     // the connection the order record is attached to
    bool m_recordTold = false;         // a record that cannot be attached is traced once
    platform::FileIdentity m_identity; // of the file m_db has open
    std::thread m_thread;
};
