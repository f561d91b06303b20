// The locker connection (map, keys, logo, the one write-back) and the journal connection.
// Every statement lives in a Statement, so it is finalized on every path out.
#include "db/locker_db.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/key_table_reader.h"
#include "db/locker_load.h"
#include "db/logo_read.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"
#include "res/string_ids.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

constexpr char16_t kCreateCardsTapes[] =
    u"CREATE TABLE IF NOT EXISTS CardsTapes (IdCardsTapes INTEGER PRIMARY KEY AUTOINCREMENT, "
    u"UsersCardsId INT NOT NULL, EventCode INT NOT NULL, dtEvent CHAR(20), Operator INT, "
    u"Param CHAR(64));";

constexpr int kJournalTableTextId = 252;

// Why a statement on `db` could not be prepared: the library's message, or that the
// connection was never opened.
std::u16string PrepareMessage(sqlite3* db) {
    return db ? DbFailureText(db) : StringText(IDS_DB_NOT_OPEN);
}

// One connection serves two threads, so the library has to run serialized. The mode can
// only be chosen before the library's first use; later calls are refused by it harmlessly,
// and each opened connection is checked for its mutex instead.
void AskForSerializedMode() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite3_threadsafe())
            sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    });
}

// The locker file is the management program's: it is opened only when it is there, never
// made empty at its path (the file may go away between a look and the open). The journal is
// the station's own and is created when missing.
enum class OpenMode { Existing, Create };

bool OpenConnection(const char16_t* path, OpenMode mode, sqlite3*& db, std::u16string& error) {
    AskForSerializedMode();
    if (!sqlite3_threadsafe()) {
        error = StringText(IDS_DB_NO_THREAD_SAFETY);
        return false;
    }
    // The management program may hold the file's lock for a moment; wait for it rather
    // than fail at once. The journal mode of the shared file is never touched.
    sqlite3* opened = nullptr;
    const bool open = mode == OpenMode::Existing
                          ? OpenExistingFile(path, CLockerDb::kBusyTimeoutMs, opened, error)
                          : OpenFile(path, CLockerDb::kBusyTimeoutMs, opened, error);
    if (!open)
        return false;
    if (!sqlite3_db_mutex(opened)) { // single- or multi-thread mode: not safe for us
        sqlite3_close(opened);
        error = StringText(IDS_DB_NO_THREAD_SAFETY);
        return false;
    }
    db = opened;
    return true;
}

// Prepare, step once, finalize: the library's code, with its message on failure.
int ExecuteStatement(sqlite3* db, const char16_t* sql, std::u16string& error) {
    ConnectionLock lock(db);
    Statement stmt;
    int rc = stmt.Prepare(db, sql);
    if (rc != SQLITE_OK) {
        error = DbFailureText(db);
        return rc;
    }
    rc = stmt.Step();
    if (rc != SQLITE_DONE) {
        error = DbFailureText(db);
        return rc;
    }
    rc = stmt.Finalize();
    if (rc != SQLITE_OK)
        error = DbFailureText(db);
    return rc;
}

} // namespace

CLockerDb::CLockerDb() = default;

CLockerDb::~CLockerDb() {
    sqlite3_close_v2(m_locker);
    sqlite3_close_v2(m_journal);
}

bool CLockerDb::OpenLockerDatabase(const char16_t* path, std::u16string& error) {
    sqlite3_close_v2(m_locker);
    m_locker = nullptr;
    return OpenConnection(path, OpenMode::Existing, m_locker, error);
}

bool CLockerDb::OpenJournalAndLoad(const char16_t* path, std::u16string& error) {
    return OpenJournal(path, error) && LoadModel(error);
}

bool CLockerDb::OpenJournal(const char16_t* path, std::u16string& error) {
    sqlite3_close_v2(m_journal);
    m_journal = nullptr;
    if (!OpenConnection(path, OpenMode::Create, m_journal, error))
        return false;
    if (ExecuteStatement(m_journal, kCreateCardsTapes, error) != SQLITE_OK) {
        error = StringText(kJournalTableTextId);
        return false;
    }
    return true;
}

bool CLockerDb::LoadModel(std::u16string& error) {
    if (!m_locker) {
        error = StringText(IDS_DB_NOT_OPEN);
        return false;
    }
    // One read transaction: the map is one state of the file, never the sheets of one commit
    // with the boxes of the next.
    LockerPicture picture;
    bool loaded = false;
    {
        ConnectionLock lock(m_locker);
        if (RunStatement(m_locker, u"BEGIN;") != SQLITE_OK)
            error = DbFailureText(m_locker);
        else
            loaded = LoadLockerPicture(m_locker, picture, error);
        if (!sqlite3_get_autocommit(m_locker))
            RunStatement(m_locker, u"COMMIT;");
    }
    m_mapWidth = picture.mapWidth;
    m_mapHeight = picture.mapHeight;
    m_sheets = std::move(picture.sheets);
    return loaded;
}

namespace {

// What a box shows on the map but its state: a change of these lays the sheet out again.
bool SamePlace(const Box& a, const Box& b) {
    return a.N == b.N && a.left == b.left && a.top == b.top && a.right == b.right &&
           a.bottom == b.bottom &&
           std::char_traits<char16_t>::compare(a.Caption, b.Caption, std::size(a.Caption)) == 0;
}

bool SameInfo(const SheetInfo& a, const SheetInfo& b) {
    return a.id == b.id && a.order == b.order &&
           std::char_traits<char16_t>::compare(a.name, b.name, std::size(a.name)) == 0;
}

// The boxes of `fresh` compared with `old`; when every box kept its place, `old` takes the
// fresh states and becomes the storage of `fresh`, so the sheet's drawing stays laid out.
SheetBoxChange CompareBoxes(std::vector<Box>& old, std::vector<Box>& fresh, int32_t sheetId) {
    SheetBoxChange change;
    change.sheetId = sheetId;
    if (old.size() != fresh.size()) {
        change.layout = true;
        return change;
    }
    for (size_t i = 0; i < old.size(); ++i) {
        if (!SamePlace(old[i], fresh[i])) {
            change.layout = true;
            change.boxes.clear();
            return change;
        }
        if (old[i].Status != fresh[i].Status || old[i].Flags != fresh[i].Flags)
            change.boxes.push_back(static_cast<int>(i));
    }
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = fresh[i];
    fresh.swap(old);
    return change;
}

} // namespace

PictureChange CLockerDb::ReplacePicture(LockerPicture&& picture) {
    PictureChange change;
    change.mapSize = picture.mapWidth != m_mapWidth || picture.mapHeight != m_mapHeight;
    change.pages = picture.sheets.size() != m_sheets.size();
    for (size_t i = 0; !change.pages && i < m_sheets.size(); ++i)
        change.pages = !SameInfo(m_sheets[i].info, picture.sheets[i].info);
    // The first sheet of each id is the one its page draws (a sheet listed twice has the
    // same boxes on both pages).
    std::vector<std::pair<int32_t, size_t>> oldById;
    oldById.reserve(m_sheets.size());
    for (size_t i = 0; i < m_sheets.size(); ++i)
        oldById.emplace_back(m_sheets[i].info.id, i);
    std::stable_sort(oldById.begin(), oldById.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::unordered_set<int32_t> seen;
    bool layout = change.pages;
    for (Sheet& sheet : picture.sheets) {
        const int32_t id = sheet.info.id;
        if (!seen.insert(id).second)
            continue;
        const auto it = std::lower_bound(
            oldById.begin(), oldById.end(), id,
            [](const std::pair<int32_t, size_t>& entry, int32_t key) { return entry.first < key; });
        if (it == oldById.end() || it->first != id)
            continue; // a new sheet: its page is new too
        SheetBoxChange boxes = CompareBoxes(m_sheets[it->second].boxes, sheet.boxes, id);
        layout = layout || boxes.layout;
        if (boxes.layout || !boxes.boxes.empty())
            change.sheets.push_back(std::move(boxes));
    }
    m_mapWidth = picture.mapWidth;
    m_mapHeight = picture.mapHeight;
    m_sheets = std::move(picture.sheets);
    return change;
}

int CLockerDb::ListSheets(std::vector<SheetInfo>& out) const {
    out.clear();
    out.reserve(m_sheets.size());
    for (const Sheet& sheet : m_sheets)
        out.push_back(sheet.info);
    return static_cast<int>(out.size());
}

namespace {
const Sheet* FindSheet(const std::vector<Sheet>& sheets, int32_t id) {
    for (const Sheet& sheet : sheets)
        if (sheet.info.id == id)
            return &sheet;
    return nullptr;
}
} // namespace

int CLockerDb::BoxCount(int32_t sheetId) const {
    const Sheet* sheet = FindSheet(m_sheets, sheetId);
    return sheet ? static_cast<int>(sheet->boxes.size()) : 0;
}

bool CLockerDb::BoxAt(int32_t sheetId, int index, Box& out) const {
    const Sheet* sheet = FindSheet(m_sheets, sheetId);
    if (!sheet || index < 0 || static_cast<size_t>(index) >= sheet->boxes.size())
        return false;
    out = sheet->boxes[static_cast<size_t>(index)];
    return true;
}

int CLockerDb::FindLocker(int32_t locker, Box& out) const {
    out = Box{};
    int count = 0;
    for (const Sheet& sheet : m_sheets)
        for (const Box& box : sheet.boxes)
            if (box.N == locker && count++ == 0)
                out = box;
    return count;
}

bool CLockerDb::ApplySavedWrite(const LockerWrite& write) {
    bool found = false;
    for (Sheet& sheet : m_sheets)
        for (Box& box : sheet.boxes)
            if (box.N == write.locker) {
                box.Status = write.Status;
                box.Flags = write.Flags;
                found = true;
            }
    return found;
}

LockerWrite CardLockerWrite(int32_t locker, int64_t flags, int occupied, int battery) {
    LockerWrite write;
    write.locker = locker;
    write.Status = occupied != 0 ? 2 : 1;
    write.battery = battery & 0xF;
    write.Flags = CombineFlags(flags, write.battery);
    return write;
}

LockerWrite CardWriteFromPicture(const Box* seen, int32_t locker, int occupied, int battery) {
    LockerWrite write = CardLockerWrite(locker, seen ? seen->Flags : 0, occupied, battery);
    if (seen)
        write.seen = {true, seen->Status, seen->Flags};
    return write;
}

// Runs on the polling thread in tests that hand the card reader this connection; the
// station's own poller reads through a CKeyTableReader of its own.
bool CLockerDb::LoadKeyTable(KeyTable& keys, std::u16string& error) {
    ConnectionLock lock(m_locker);
    return ReadCryptKeys(m_locker, KeyFiller(), keys, error) != KeyRead::Failed;
}

int CLockerDb::ReadLogo(std::vector<uint8_t>& bytes, std::u16string& error, int64_t maxBytes) {
    bytes.clear();
    ConnectionLock lock(m_locker);
    if (!m_locker) {
        error = PrepareMessage(m_locker);
        return -1;
    }
    LogoLook look;
    if (!LookAtLogo(m_locker, maxBytes, 0, look, error))
        return -1;
    if (!look.hasRow)
        return 0;
    if (!look.whole) {
        char16_t text[256];
        const std::u16string bytesText = Utf8ToUtf16(std::to_string(look.size));
        FormatTextArgs(text, std::size(text), StringText(IDS_DB_LOGO_TOO_LARGE),
                       {std::u16string_view(bytesText), static_cast<int>(maxBytes >> 20)});
        error = text;
        return kLogoTooLarge;
    }
    bytes = std::move(look.bytes);
    return 1;
}
