#pragma once
// The card keys as the polling thread reads them: on a connection of its own that waits only
// a moment for the management program's lock, so a poll never stalls on the database. The
// last table read whole stays in force while the file cannot be read.
#include "db/key_table.h"
#include "platform/files.h"

#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

enum class KeyRead {
    Complete, // every row read ("done")
    Partial,  // a step failed after at least one row: the rows read so far are in `keys`
    Failed,   // the query could not run, or failed before its first row
};

// Reads table Crypt on `db` into `keys`: keys 0-3 filled with `filler` and 4-6 with zeros
// first, then each row's columns 1-7 over them, so the last row is the one in force. `error`
// gets the library's message unless the read is Complete. The caller holds the connection.
KeyRead ReadCryptKeys(sqlite3* db, uint8_t filler, KeyTable& keys, std::u16string& error);

class CKeyTableReader : public KeyTableSource {
public:
    // The longest a key read waits for the file's lock: well inside the gap between polls.
    static constexpr int kBusyWaitMs = 40;

    CKeyTableReader() = default;
    ~CKeyTableReader() override;
    CKeyTableReader(const CKeyTableReader&) = delete;
    CKeyTableReader& operator=(const CKeyTableReader&) = delete;

    // Opens the reader's connection on the locker file; the library's message on failure.
    bool Open(const char16_t* path, std::u16string& error);
    void SetKeyFiller(uint8_t filler);

    // True with the table read now, or with the last one read whole when this read failed;
    // false when no table was ever read. `error` gets the library's message whenever this
    // read was not complete, also when the last table stands in for it.
    bool LoadKeyTable(KeyTable& keys, std::u16string& error) override;

    // The first read, made by the start-up load right after it has read the map: it may wait
    // up to `busyMs` for the lock, as the load did, so the first card after start finds the
    // table in force even while the file is held again. Complete: the table is in force.
    // Otherwise `error` has the library's message (a file without Crypt says so), and a
    // later read may still find it.
    KeyRead ReadAtStart(int busyMs, std::u16string& error);

private:
    // A file moved over the path, or made anew: the reader opens the file at the path again.
    void FollowPath();

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::u16string m_path;
    platform::FileIdentity m_identity; // of the file m_db has open
    uint8_t m_filler = 0xFF;
    bool m_haveLast = false;
    KeyTable m_last;
};
