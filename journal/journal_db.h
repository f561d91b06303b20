#pragma once
// The desk journal file: the station's own SQLite file, kept apart from the management
// program's databases. One table of events with indexes for the reports' filters.
#include "journal/journal_event.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// "<data folder>keyvane<separator>journal.db"; `dataFolder` ends with its separator.
std::u16string JournalPathIn(std::u16string_view dataFolder);

class CJournalDb {
public:
    CJournalDb() = default;
    ~CJournalDb();
    CJournalDb(const CJournalDb&) = delete;
    CJournalDb& operator=(const CJournalDb&) = delete;

    // Creates the folder and the file when missing, checks that the file is sound and makes
    // the table. False with the reason when the file cannot be used.
    bool Open(const std::u16string& path, std::u16string& error);
    // Removes the rows of days before `firstDay` ("YYYY-MM-DD") and all but the newest
    // `maxRows`. The number of rows removed, or -1 with the reason.
    long long Prune(const std::u16string& firstDay, long long maxRows, std::u16string& error);
    // Writes the events in one transaction.
    bool Append(const std::vector<JournalEvent>& events, std::u16string& error);
    void Close();

    sqlite3* Connection() const { return m_db; }

private:
    bool Exec(const char16_t* sql, std::u16string& error);
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
};

// The findings of one row of the integrity check: its lines, without the headers that only
// name the database ("*** in database main ***").
std::vector<std::u16string> CheckFindings(std::u16string_view rowText);
// What the operator reads of a damaged file: the first finding, and how many more there are.
std::u16string DamageText(const std::vector<std::u16string>& findings);

// The events table and its indexes, for a reader that finds a file without them.
extern const char16_t kJournalTable[];
