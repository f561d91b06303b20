#pragma once
// Reads the desk journal for the reports: counts and pages of events under a filter, and the
// last check of a locker. A connection of its own that only reads, so it never holds up the
// writer; every filter value is a bound parameter.
#include "journal/journal_event.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

struct JournalFilter {
    int32_t locker = -1;    // -1: every locker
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
    // The newest laying of a card of `locker`; false when the journal has none.
    bool LastCheck(int32_t locker, LockerCheck& out);
    // The newest laying of a card of `locker` that reported a low battery.
    bool LastLowBattery(int32_t locker, LockerCheck& out);

private:
    bool Newest(sqlite3_stmt*& cache, const char16_t* sql, int32_t locker, LockerCheck& out);
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lastCheck = nullptr;
    sqlite3_stmt* m_lastLow = nullptr;
};
