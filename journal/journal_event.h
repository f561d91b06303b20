#pragma once
// One event of the desk journal: what happened at this station, with its local time. A card
// is kept as the top bar shows it (type name and card code), never with its key bytes.
#include <cstdint>
#include <string>

enum class JournalKind : int32_t {
    CardOn = 1,        // a card laid on the adapter
    CardOff = 2,       // the card taken off
    LockerWrite = 3,   // the outcome of a client card's locker write
    AdapterFound = 4,  // the search found the adapter: port, model, serial, version
    LinkLost = 5,      // the link to the adapter failed
    SearchStarted = 6, // an adapter search began
    SearchEnded = 7,   // it ended: found, or the operator left it
    // The journal itself could not be written for a while: from when, why, how many events
    // were lost. Written by the journal's writer when it can write again; not one of the
    // kinds the reports filter by.
    JournalGap = 8,
    StationStarted = 9, // the station started (its version)
    StationEnded = 10,  // it ended, with the cause: the operator, the session's end, a signal
};
constexpr int32_t kFirstJournalKind = 1;
constexpr int32_t kLastJournalKind = 7;

enum class JournalOutcome : int32_t {
    None = 0,
    Saved = 1,    // the row is in the locker file
    Waiting = 2,  // the file is busy; the write is retried
    Failed = 3,   // not written; the reason is in the detail
    Replaced = 4, // a newer card's state for the same locker took its place before it was written
};

// -1 in a number means "not known" and is stored as NULL.
struct JournalEvent {
    std::u16string time; // "YYYY-MM-DD hh:mm:ss", local; filled when posted if empty
    JournalKind kind = JournalKind::CardOn;
    int32_t cardType = -1;
    std::u16string card; // the top bar's description of the card
    int32_t locker = -1;
    int32_t occupied = -1;
    int32_t limit = -1;
    int32_t battery = -1;
    JournalOutcome outcome = JournalOutcome::None;
    std::u16string detail; // the adapter's identification, a reason, how a search ended
};

// The Russian name of an event kind, as the reports show it; empty for an unknown kind.
std::u16string_view JournalKindName(int32_t kind);
// "сохранено", "ожидает записи", "ошибка", "заменено", or empty.
std::u16string_view JournalOutcomeName(int32_t outcome);
