#pragma once
// The locker writes that the station has shown as asked for but that are not in the locker
// file yet, kept in a small file beside the desk journal so that a crash, a kill or a power
// failure loses them from memory only. A write is put here before the writer takes it (and so
// before any dialog tells of it) and goes once the writer reports it saved, failed or
// replaced. What a run leaves behind is settled at the next start (RecoverOutbox).
//
// The file runs with a write-ahead log and synchronous=FULL: each put and removal is synced
// to the disk before it returns, so an entry survives a power failure as well as a crash, on
// a disk that keeps what it reports as synced.
#include "db/locker_writer.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// "<data folder>keyvane<separator>outbox.db"; `dataFolder` ends with its separator.
std::u16string OutboxPathIn(std::u16string_view dataFolder);

struct OutboxEntry {
    LockerWrite write;      // the state asked for
    int64_t seenStatus = 0; // the row as the station's picture held it when the card was
    int64_t seenFlags = 0;  // read
    std::u16string at;      // when the card was read, "YYYY-MM-DD hh:mm:ss"
};

class CWriteOutbox : public LockerWriteListener {
public:
    CWriteOutbox() = default;
    ~CWriteOutbox() override;
    CWriteOutbox(const CWriteOutbox&) = delete;
    CWriteOutbox& operator=(const CWriteOutbox&) = delete;

    // Opens (creating) the file; false with the library's reason.
    bool Open(const std::u16string& path, std::u16string& error);
    bool IsOpen() const;

    // The write for a locker, before the writer is handed it, with the row it was read from.
    // It replaces a write of the same locker kept before (the newest card's state wins, as in
    // the writer). Synced when it returns; false with nothing kept when the file failed.
    bool Put(const LockerWrite& write, int64_t seenStatus, int64_t seenFlags);
    // The write was not handed over after all (the writer refused it).
    void Forget(const LockerWrite& write);
    // Everything kept, in locker order.
    std::vector<OutboxEntry> Entries();
    void Remove(int32_t locker);

    // Saved and failed writes leave the outbox; a replaced one was overwritten by its newer
    // state's Put already.
    void OnWriteOutcome(const WriteOutcome& outcome) override;

private:
    void RemoveIf(int32_t locker, int64_t status, int64_t flags);

    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

// What became of one write left by a run that did not end.
struct RecoveredWrite {
    enum class Result {
        Applied, // the row still held what the card was read from: the card's state is written
        Changed, // the row changed since (the management program, another desk): left alone
        Removed, // no row has the number any more
        Twice,   // more rows than one have it: none is written
        Failed,  // the file could not be written: the library's reason
    };
    OutboxEntry entry;
    Result result = Result::Failed;
    int64_t fileStatus = 0; // the row as the file held it when the write was settled
    int64_t fileFlags = 0;
    std::u16string reason; // for Failed
};

// Settles every write the outbox holds against the locker file at `lockerPath`, in one
// transaction that waits up to `busyMs` for the file's lock, and empties the outbox of what
// was settled. False (nothing settled, the entries kept for the next start) when the file
// cannot be written now, with the library's reason.
bool RecoverOutbox(CWriteOutbox& outbox, const char16_t* lockerPath, int busyMs,
                   std::vector<RecoveredWrite>& settled, std::u16string& error);

// The text that names the settled writes, for the screen and the trace: one sentence per
// result, the lockers in order. Empty when there is nothing.
std::u16string RecoveredText(const std::vector<RecoveredWrite>& settled);
// The reason one settled write is journalled with.
std::u16string RecoveredReason(const RecoveredWrite& settled);
