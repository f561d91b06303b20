#pragma once
// One order for every writer of a locker's row: the time its card was read. The management
// program's file has no room for that, so the desks keep a small record of their own beside it
// (`<locker file>.desk-order`, a SQLite file), attached to the writing connection and written in
// the same transaction as the row: per locker, the row as the last desk write left it, when the
// card behind its Status was read and by which desk, and when the low-battery report in its
// Flags was read. A row that the record does not explain was changed by the office after that.
//
// A card's write lands only where no newer state is in the file:
// - Status: where the record explains the row's Status, the card lands when it was read no
//   earlier than the card behind that Status (ties by desk name). Where it does not (the office
//   changed the row, or no desk has written it), the card lands only over the Status the row
//   had when the card was read: a change the office committed later is kept.
// - Battery (bits 0-3, only a non-zero report): the same rule with the battery report's read
//   time and the row's bits 0-3. A report read before the office cleared the bits gives way.
// - Bits 4 and up are never the desks': the row's are written back as they are.
//
// Clocks: read times are each desk's wall clock (milliseconds since 1970, UTC). Desks on
// several computers are assumed to keep their clocks within a fraction of a second of each
// other (a time service); one card of a locker can lie on one desk only, and the next card of
// it comes at least about half a second later at another, so a smaller skew never reorders two
// cards. A larger skew can put two cards of one locker in the wrong order; it never undoes an
// office change, which is judged by the row at card time, not by the clocks.
#include <cstdint>
#include <string>

struct sqlite3;

// The name the writing connections attach the record under.
inline constexpr char16_t kOrderSchema[] = u"desks";

// "<locker file>.desk-order".
std::u16string OrderRecordPathFor(std::u16string_view lockerPath);

// Milliseconds since 1970 (UTC) by this computer's clock: a card's read time.
int64_t CardReadTimeNow();

// Makes the record file if it is missing and attaches it to `db` as kOrderSchema. False with
// the library's reason; `db` is then as it was.
bool AttachOrderRecord(sqlite3* db, std::u16string_view lockerPath, std::u16string& error);

// The record of one locker, as the last desk write left it.
struct DeskRecord {
    bool present = false;
    bool statusByDesk = false; // false: the row's Status is the office's (or nobody's known)
    int64_t statusAt = 0;
    std::u16string desk;
    bool batteryByDesk = false; // false: bits 0-3 are the office's
    int64_t batteryAt = 0;
    int32_t Status = 0; // the row after that write
    int64_t Flags = 0;
};

// A card's state with what ordering it needs.
struct OrderedWrite {
    int32_t Status = 0;
    int battery = 0; // non-zero: a low-battery report
    int64_t readAt = 0;
    std::u16string desk;
    int64_t batteryAt = 0;  // when the battery report was read (an older card's, when merged)
    bool seenKnown = false; // the row at card time is known
    int32_t seenStatus = 0;
    int64_t seenFlags = 0;        // at the Status card's time
    int64_t batterySeenFlags = 0; // at the battery report's time
};

enum class GiveWay {
    None,
    Office,    // the office changed the row after the card was read
    NewerCard, // a card read later (at this desk or another) is in the row
};

struct OrderDecision {
    bool statusLands = false;
    bool batteryLands = false;
    GiveWay statusWay = GiveWay::None;
    GiveWay batteryWay = GiveWay::None;
    int32_t Status = 0; // the row after the write
    int64_t Flags = 0;
    bool rowChanges = false; // an UPDATE is needed
    DeskRecord record;       // the record after the write
};

// `ordered` false writes the card whatever the file holds (for measuring only).
OrderDecision DecideOrder(int32_t rowStatus, int64_t rowFlags, const DeskRecord& record,
                          const OrderedWrite& write, bool ordered = true);

// Inside the caller's transaction on a connection with the record attached. The library's
// code (SQLITE_OK when done).
int ReadDeskRecord(sqlite3* db, int32_t locker, DeskRecord& out);
int WriteDeskRecord(sqlite3* db, int32_t locker, const DeskRecord& record);

// Which parts of a card gave way and why, with what the file holds after the write ("... ; в
// базе сейчас: занят, норма (Status = 2, Flags = 48)"): the one wording the dialog, the journal
// and the trace show. Empty when nothing gave way.
std::u16string GiveWayReason(const OrderDecision& decision);
