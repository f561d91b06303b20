#pragma once
// Reads the desk journal for the reports: counts and pages of events under a filter, and the
// last check of a locker. A connection of its own that only reads, so it never holds up the
// writer; every filter value is a bound parameter.
#include "journal/journal_event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

constexpr int32_t kNoLocker = -2;

struct JournalFilter {
    int32_t locker = -1; // -1: every locker; kNoLocker: none (a locker asked for that is not there)
    std::u16string fromDay; // "YYYY-MM-DD", inclusive; empty: no lower bound
    std::u16string toDay;   // "YYYY-MM-DD", inclusive; empty: no upper bound
    int32_t kind = 0;       // 0: every kind
};

struct JournalRow {
    long long id = 0;
    std::u16string time;
    int32_t kind = 0;
    int32_t cardType = -1;
    std::u16string card;
    int32_t locker = -1, occupied = -1, limit = -1, battery = -1;
    int32_t outcome = 0;
    std::u16string detail;
};

// The last card check of a locker at this desk.
struct LockerCheck {
    std::u16string time;
    std::u16string card;
};

// Where a page of rows ends, newest first: the next page starts below this (At, Id).
struct JournalCursor {
    std::u16string time; // empty: from the newest row
    long long id = 0;
};

// One row as the file holds it, for a caller that writes it out at once: the texts are UTF-8
// and valid only during the call that hands the row over.
struct JournalRowView {
    long long id = 0;
    std::string_view time;
    int32_t kind = 0;
    int32_t cardType = -1;
    std::string_view card;
    int32_t locker = -1, occupied = -1, limit = -1, battery = -1;
    int32_t outcome = 0;
    std::string_view detail;
};

// A card laid, as the lists of the lockers need it.
struct JournalCheck {
    long long id = 0;
    int32_t locker = -1;
    int32_t battery = -1;
    LockerCheck check;
};

// The statements whose plans matter at a year of rows: a locker's last checks walk the
// (Locker, At) index, never the (Kind, At) one, which would visit every card laid before the
// locker's; pages by key walk the (At) index from the cursor.
extern const char16_t kJournalLastCheckSql[];
extern const char16_t kJournalLastLowSql[];
extern const char16_t kJournalChecksSinceSql[];
std::u16string JournalPageSql(const JournalFilter& filter);

class CJournalReader {
public:
    CJournalReader() = default;
    ~CJournalReader();
    CJournalReader(const CJournalReader&) = delete;
    CJournalReader& operator=(const CJournalReader&) = delete;

    // Opens the file for reading; false with the reason when it is missing or unusable.
    bool Open(const std::u16string& path, std::u16string& error);
    bool IsOpen() const { return m_db != nullptr; }
    void Close();

    // Rows under the filter, newest first.
    bool Count(const JournalFilter& filter, long long& count, std::u16string& error);
    bool Rows(const JournalFilter& filter, long long offset, int limit,
              std::vector<JournalRow>& out, std::u16string& error);
    // The rows under the filter after `cursor`, newest first, at most `limit`; `cursor` moves
    // to the last row read. Each page costs the same wherever it starts (the exports).
    bool Page(const JournalFilter& filter, JournalCursor& cursor, int limit,
              std::vector<JournalRow>& out, std::u16string& error);
    // The same page handed over row by row without a copy (a whole journal to a file); the
    // number of rows, -1 with the reason.
    int PageEach(const JournalFilter& filter, JournalCursor& cursor, int limit,
                 const std::function<void(const JournalRowView&)>& each, std::u16string& error);
    // Rows with an id above `afterId` under the filter: how many a refresh adds.
    bool CountSince(const JournalFilter& filter, long long afterId, long long& count,
                    std::u16string& error);
    // The highest row id, 0 for an empty journal.
    bool MaxId(long long& id, std::u16string& error);
    // The cards laid with an id above `afterId`, oldest first.
    bool ChecksSince(long long afterId, std::vector<JournalCheck>& out, std::u16string& error);
    // A consistent view over several reads (a refresh): the writer goes on meanwhile.
    bool BeginRead();
    void EndRead();
    // The newest laying of a card of `locker`; false when the journal has none.
    bool LastCheck(int32_t locker, LockerCheck& out);
    // The newest laying of a card of `locker` that reported a low battery.
    bool LastLowBattery(int32_t locker, LockerCheck& out);

private:
    bool PreparePage(const JournalFilter& filter, const JournalCursor& cursor, int limit,
                     sqlite3_stmt*& st, std::u16string& error);
    bool ReadRows(sqlite3_stmt* st, std::vector<JournalRow>& out, std::u16string& error);
    bool Newest(sqlite3_stmt*& cache, const char16_t* sql, int32_t locker, LockerCheck& out);
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lastCheck = nullptr;
    sqlite3_stmt* m_lastLow = nullptr;
};
