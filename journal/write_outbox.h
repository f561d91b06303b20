#pragma once
// The locker writes that the station has shown as asked for but that are not in the locker
// file yet, kept in a small file beside the desk journal so that a crash, a kill, a power
// failure or the end of the session while the file is busy loses them from memory only. Each
// card's write is one entry, keyed by a ticket that the write carries through the writer
// (whatever the writer merges it with); it is put before the writer takes it (and so before
// any dialog tells of it) and goes once the writer reports an outcome that settles its ticket.
// What a run leaves behind is settled at the next start (RecoverOutbox) by the same order rule
// as the writer's, card by card in the order they were read.
//
// The file runs with a write-ahead log. A put is synced before it returns (the one sync the
// card path adds before the row); a removal is not: a removal lost to a power failure leaves
// an entry that the next start settles again, and the order rule makes that a no-op (the
// record shows the row already holds it, or something newer).
#include "db/locker_writer.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

// "<data folder>keyvane<separator>outbox.db"; `dataFolder` ends with its separator.
std::u16string OutboxPathIn(std::u16string_view dataFolder);

struct OutboxEntry {
    uint64_t ticket = 0;
    LockerWrite write;      // the state asked for, with the card's read time and battery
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

    // A card's write, before the writer is handed it, with the row it was read from
    // (`write.seen`); the card's read time is stamped when it has none. Gives the write its
    // ticket. Synced when it returns; false with nothing kept when the file failed.
    bool Put(LockerWrite& write);
    // The write was not handed over after all (the writer refused it).
    bool Forget(const LockerWrite& write);
    // Everything kept, in the order the cards were read.
    std::vector<OutboxEntry> Entries();
    // Takes out the entries with these tickets, all or none; false with the library's reason.
    bool Remove(const std::vector<uint64_t>& tickets, std::u16string& error);

    // An outcome that ends a write takes out the tickets it settles; waiting and kept writes,
    // and one whose ticket went on with a newer card, stay. A removal that fails is traced:
    // its entry is settled again at the next start.
    void OnWriteOutcome(const WriteOutcome& outcome) override;

private:
    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

// What became of one write left by a run that did not end.
struct RecoveredWrite {
    enum class Result {
        Applied, // the card's state (or the part of it that is newest) is written
        Changed, // the file holds a newer state (the office's, or a later card's): left alone
        Removed, // no row has the number any more
        Twice,   // more rows than one have it: none is written
        Failed,  // the file could not be written: the library's reason
    };
    OutboxEntry entry;
    Result result = Result::Failed;
    int64_t fileStatus = 0; // the row as the file held it when the write was settled
    int64_t fileFlags = 0;
    std::u16string reason; // for Failed, the library's; for Changed and Applied, what gave way
};

// Settles every write the outbox holds against the locker file at `lockerPath`, in the order
// the cards were read and by the writer's order rule, in one transaction that waits up to
// `busyMs` for the file's lock, and empties the outbox of what was settled. False (nothing
// settled, the entries kept for the next start) when the file cannot be written now or any
// step of the settling fails, with the library's reason.
bool RecoverOutbox(CWriteOutbox& outbox, const char16_t* lockerPath, int busyMs,
                   std::vector<RecoveredWrite>& settled, std::u16string& error);

// The text that names the settled writes, for the screen and the trace: one sentence per
// result, the lockers in order. Empty when there is nothing.
std::u16string RecoveredText(const std::vector<RecoveredWrite>& settled);
// The reason one settled write is journalled with.
std::u16string RecoveredReason(const RecoveredWrite& settled);
