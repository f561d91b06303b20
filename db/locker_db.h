#pragma once
// The station's database layer: the locker connection (sheets, boxes, map size, card keys,
// logo, the one write-back) and the journal connection (only its table's creation).
#include "db/key_table.h"
#include "db/locker_model.h"
#include "db/locker_writer.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct LockerPicture;

// What a new picture of the file changed in the model.
struct SheetBoxChange {
    int32_t sheetId = 0;
    // Boxes came, went, moved or were renamed: the sheet's drawing is laid out again and
    // repainted whole. Otherwise only the boxes in `boxes` changed their Status or Flags.
    bool layout = false;
    std::vector<int> boxes; // indices in the sheet, ascending
};
struct PictureChange {
    bool mapSize = false;               // CommonData gave another map size
    bool pages = false;                 // sheets added, removed, renamed or reordered
    std::vector<SheetBoxChange> sheets; // one per sheet id whose boxes changed
    bool Any() const { return mapSize || pages || !sheets.empty(); }
};

class CLockerDb : public KeyTableSource {
public:
    CLockerDb();
    ~CLockerDb() override; // closes both connections
    CLockerDb(const CLockerDb&) = delete;
    CLockerDb& operator=(const CLockerDb&) = delete;

    // Opens the locker connection on a file that is there; a path that names nothing is never
    // given an empty database (false with the library's reason).
    bool OpenLockerDatabase(const char16_t* path, std::u16string& error);
    // Opens (creating) the journal, creates CardsTapes when missing, loads the model.
    bool OpenJournalAndLoad(const char16_t* path, std::u16string& error);
    // The two steps of OpenJournalAndLoad, for a caller that names the file that failed:
    // the journal's open and table, then the model from the locker connection.
    bool OpenJournal(const char16_t* path, std::u16string& error);
    bool LoadModel(std::u16string& error);

    // Sheets in SheetOrder; `out` is emptied first. Returns the count.
    int ListSheets(std::vector<SheetInfo>& out) const;
    int BoxCount(int32_t sheetId) const;
    bool BoxAt(int32_t sheetId, int index, Box& out) const;

    // The first box numbered `locker` in sheet order, copied out; how many boxes of the
    // loaded map carry that number (0: not in the map). A sheet listed twice shows the same
    // row on both pages, so copies here do not mean rows: the writer counts the file's rows.
    int FindLocker(int32_t locker, Box& out) const;
    // A write that is in the file now: every box with that number (the one row, on each page
    // that shows it) takes its Status and Flags. False when no box has the number.
    bool ApplySavedWrite(const LockerWrite& write);

    // The file as it is now replaces the model; what it changed, for the window to show.
    // Sheets whose boxes kept their places keep their box storage (only states are copied),
    // so their drawings stay laid out.
    PictureChange ReplacePicture(LockerPicture&& picture);

    bool LoadKeyTable(KeyTable& keys, std::u16string& error) override;
    // 1 with the picture bytes, 0 when the table has no row, -1 on failure, kLogoTooLarge
    // when the value is over `maxBytes` (its size is looked at before a byte of it is read,
    // and `error` says how large it is).
    static constexpr int kLogoTooLarge = -2;
    static constexpr int64_t kMaxLogoBytes = int64_t{8} << 20;
    int ReadLogo(std::vector<uint8_t>& bytes, std::u16string& error,
                 int64_t maxBytes = kMaxLogoBytes);

    int32_t MapWidth() const { return m_mapWidth; }
    int32_t MapHeight() const { return m_mapHeight; }
    const std::vector<Sheet>& Sheets() const { return m_sheets; }

    // The byte that fills keys 0 to 3 before Crypt is read (a setting). The polling thread
    // reads it, hence atomic.
    void SetKeyFiller(uint8_t filler) { m_keyFiller.store(filler, std::memory_order_relaxed); }
    uint8_t KeyFiller() const { return m_keyFiller.load(std::memory_order_relaxed); }

    // How long a statement of the start-up load waits for the management program's lock
    // before it gives up. The write-back and the key reads have connections of their own
    // with short waits: nothing that runs while the desk works waits this long.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    sqlite3* m_locker = nullptr;
    sqlite3* m_journal = nullptr;
    std::vector<Sheet> m_sheets;
    int32_t m_mapWidth = 800;
    int32_t m_mapHeight = 600;
    std::atomic<uint8_t> m_keyFiller{0xFF};
};

// The state a checked card asks for: Status 2 with occupied lockers, else 1; its battery
// state (non-zero replaces bits 0-3, zero leaves them) for the writer to lay over the row's
// Flags; `Flags` is that over `flags`. Nothing is known of what the picture held.
LockerWrite CardLockerWrite(int32_t locker, int64_t flags, int occupied, int battery);
// The same for a card read while the picture held `seen` for the locker (null: the picture
// has no such locker).
LockerWrite CardWriteFromPicture(const Box* seen, int32_t locker, int occupied, int battery);

// A key text: byte j is the hex pair at 3j, 3j+1. The key is zeroed first; a bad pair gives 0.
void ParseKeyText(const char16_t* text, uint8_t key[8]);
// "YYYY-MM-DD hh:mm:ss"; anything malformed gives all zeros. True when parsed.
bool ParseDateTime(const char16_t* text, DateTime& out);
// The same read from UTF-8, as the library keeps the text: no conversion needed.
bool ParseDateTime(const char* utf8, DateTime& out);
