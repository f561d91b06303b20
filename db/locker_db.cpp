// The locker connection (map, keys, logo, the one write-back) and the journal connection.
// Every statement lives in a Statement, so it is finalized on every path out.
#include "db/locker_db.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/trace.h"
#include "db/key_table_reader.h"
#include "db/sqlite_call.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace {

constexpr char16_t kCreateCardsTapes[] =
    u"CREATE TABLE IF NOT EXISTS CardsTapes (IdCardsTapes INTEGER PRIMARY KEY AUTOINCREMENT, "
    u"UsersCardsId INT NOT NULL, EventCode INT NOT NULL, dtEvent CHAR(20), Operator INT, "
    u"Param CHAR(64));";
constexpr char16_t kSelectCommonData[] = u"SELECT * FROM CommonData;";
constexpr char16_t kSelectSheets[] = u"SELECT * FROM Sheets ORDER BY SheetOrder;";
// Every box in one pass; the sheet's id comes last, after the columns a box is read from,
// wherever the table keeps it.
constexpr char16_t kSelectBoxes[] = u"SELECT *, SheetN FROM Boxes;";
constexpr char16_t kSelectLogo[] = u"SELECT * FROM Logo;";

constexpr int kJournalTableTextId = 252;

constexpr char16_t kNoThreadSafety[] =
    u"Библиотека SQLite собрана без поддержки потоков: база данных не может быть открыта.";
constexpr char16_t kNotOpen[] = u"База данных не открыта.";

// Why a statement on `db` could not be prepared: the library's message, or that the
// connection was never opened.
std::u16string PrepareMessage(sqlite3* db) {
    return db ? LibraryMessage(db) : kNotOpen;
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

bool OpenConnection(const char16_t* path, sqlite3*& db, std::u16string& error) {
    AskForSerializedMode();
    if (!sqlite3_threadsafe()) {
        error = kNoThreadSafety;
        return false;
    }
    if (!path) {
        error = CodeMessage(SQLITE_MISUSE);
        return false;
    }
    sqlite3* opened = nullptr;
    if (sqlite3_open16(path, &opened) != SQLITE_OK) {
        error = LibraryMessage(opened);
        sqlite3_close(opened);
        return false;
    }
    if (!sqlite3_db_mutex(opened)) { // single- or multi-thread mode: not safe for us
        sqlite3_close(opened);
        error = kNoThreadSafety;
        return false;
    }
    // The management program may hold the file's lock for a moment; wait for it rather
    // than fail at once. The journal mode of the shared file is never touched.
    sqlite3_busy_timeout(opened, CLockerDb::kBusyTimeoutMs);
    db = opened;
    return true;
}

// Prepare, step once, finalize: the library's code, with its message on failure.
int ExecuteStatement(sqlite3* db, const char16_t* sql, std::u16string& error) {
    ConnectionLock lock(db);
    Statement stmt;
    int rc = stmt.Prepare(db, sql);
    if (rc != SQLITE_OK) {
        error = LibraryMessage(db);
        return rc;
    }
    rc = stmt.Step();
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(db);
        return rc;
    }
    rc = stmt.Finalize();
    if (rc != SQLITE_OK)
        error = LibraryMessage(db);
    return rc;
}

constexpr char16_t kTraceMapCut[] = u"CommonData: %s %i вне границ, взято %i";
constexpr char16_t kTraceBoxCut[] = u"Boxes: шкафчик %i, столбец %i: %i вне границ, взято %i";
constexpr char16_t kTraceDuplicate[] =
    u"Boxes: номер шкафчика %i есть в базе %i раз; карта этого шкафчика ничего не запишет";

// A value of the file cut to [low, kMaxMapCoordinate], the cut traced by `trace`.
template <typename TraceCut> int32_t Bounded(sqlite3_int64 value, int32_t low, TraceCut trace) {
    const sqlite3_int64 cut = std::clamp<sqlite3_int64>(value, low, kMaxMapCoordinate);
    if (cut != value)
        trace(value, static_cast<int32_t>(cut));
    return static_cast<int32_t>(cut);
}

int32_t MapSide(sqlite3_stmt* row, int column, const char16_t* name) {
    return Bounded(sqlite3_column_int64(row, column), 0, [&](sqlite3_int64 value, int32_t cut) {
        char16_t text[256];
        FormatTextArgs(text, std::size(text), kTraceMapCut, {name, value, cut});
        Trace(text);
    });
}

// A coordinate or a size of a box; a negative value is carried as it is, within the bound.
int32_t BoxValue(sqlite3_stmt* row, int column, int32_t locker) {
    return Bounded(
        sqlite3_column_int64(row, column), -kMaxMapCoordinate,
        [&](sqlite3_int64 value, int32_t cut) {
            char16_t text[256];
            FormatTextArgs(text, std::size(text), kTraceBoxCut, {locker, column, value, cut});
            Trace(text);
        });
}

const char* Utf8Column(sqlite3_stmt* row, int i) {
    return reinterpret_cast<const char*>(sqlite3_column_text(row, i));
}

// The texts are read as the library keeps them (UTF-8): the dates are ASCII at fixed places
// and need no UTF-16 copy, the caption only when it is not ASCII.
void ReadBoxRow(sqlite3_stmt* row, Box& box) {
    box.N = sqlite3_column_int(row, 0);
    box.column1 = sqlite3_column_int(row, 1);
    CopyColumnField(row, 2, box.Caption, std::size(box.Caption));
    box.left = BoxValue(row, 3, box.N);
    box.top = BoxValue(row, 4, box.N);
    box.right = box.left + BoxValue(row, 5, box.N);
    box.bottom = box.top + BoxValue(row, 6, box.N);
    ParseDateTime(Utf8Column(row, 7), box.dateTime1);
    box.Flags = sqlite3_column_int(row, 8);
    ParseDateTime(Utf8Column(row, 9), box.dateTime2);
    ParseDateTime(Utf8Column(row, 10), box.dateTime3);
    box.Status = sqlite3_column_int(row, 11);
}

// Whether the row's SheetN equals `id` as "SheetN=id" compares them: an integer or a real of
// the same value; text, a blob or NULL never does.
bool SheetMatches(sqlite3_stmt* row, int column, int32_t id) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(row, column) == id;
    case SQLITE_FLOAT:
        return sqlite3_column_double(row, column) == static_cast<double>(id);
    default:
        return false;
    }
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
    return OpenConnection(path, m_locker, error);
}

bool CLockerDb::OpenJournalAndLoad(const char16_t* path, std::u16string& error) {
    sqlite3_close_v2(m_journal);
    m_journal = nullptr;
    if (!OpenConnection(path, m_journal, error))
        return false;
    if (ExecuteStatement(m_journal, kCreateCardsTapes, error) != SQLITE_OK) {
        error = StringText(kJournalTableTextId);
        return false;
    }
    return LoadCommonData(error) && LoadSheets(error) && LoadBoxes(error);
}

bool CLockerDb::LoadCommonData(std::u16string& error) {
    ConnectionLock lock(m_locker);
    Statement stmt;
    if (stmt.Prepare(m_locker, kSelectCommonData) != SQLITE_OK) {
        error = PrepareMessage(m_locker);
        return false;
    }
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? CodeMessage(SQLITE_DONE) : LibraryMessage(m_locker);
        return false;
    }
    m_mapWidth = MapSide(stmt.get(), 3, u"MapWidth");
    m_mapHeight = MapSide(stmt.get(), 4, u"MapHeight");
    return true;
}

bool CLockerDb::LoadSheets(std::u16string& error) {
    m_sheets.clear();
    ConnectionLock lock(m_locker);
    Statement stmt;
    if (stmt.Prepare(m_locker, kSelectSheets) != SQLITE_OK) {
        error = PrepareMessage(m_locker);
        return false;
    }
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        Sheet& sheet = m_sheets.emplace_back();
        sheet.info.id = sqlite3_column_int(stmt.get(), 0);
        sheet.info.order = sqlite3_column_int(stmt.get(), 2);
        CopyField(sheet.info.name, std::size(sheet.info.name), ColumnText(stmt.get(), 1));
    }
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(m_locker);
        return false;
    }
    return true;
}

// One pass over the table, each row appended to the sheets whose id it carries (a sheet id
// listed twice gets its boxes twice, as a query per sheet gave them). A step that fails ends
// the load with false: a half-read map must not look complete. The boxes read so far stay.
bool CLockerDb::LoadBoxes(std::u16string& error) {
    // The sheets by id, each with its place in the list, for a binary search per row.
    std::vector<std::pair<int32_t, size_t>> byId;
    byId.reserve(m_sheets.size());
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        m_sheets[i].boxes.clear();
        byId.emplace_back(m_sheets[i].info.id, i);
    }
    std::sort(byId.begin(), byId.end());
    const bool read = ReadAllBoxes(byId, error);
    FindDuplicates();
    return read;
}

bool CLockerDb::ReadAllBoxes(const std::vector<std::pair<int32_t, size_t>>& byId,
                             std::u16string& error) {
    ConnectionLock lock(m_locker);
    Statement stmt;
    if (stmt.Prepare(m_locker, kSelectBoxes) != SQLITE_OK) {
        error = PrepareMessage(m_locker);
        return false;
    }
    const int sheetColumn = sqlite3_column_count(stmt.get()) - 1;
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        const sqlite3_int64 key = sqlite3_column_int64(stmt.get(), sheetColumn);
        const auto first = std::lower_bound(byId.begin(), byId.end(), key,
                                            [](const std::pair<int32_t, size_t>& entry,
                                               sqlite3_int64 k) { return entry.first < k; });
        if (first == byId.end() || first->first != key ||
            !SheetMatches(stmt.get(), sheetColumn, first->first))
            continue;
        std::vector<Box>& boxes = m_sheets[first->second].boxes;
        ReadBoxRow(stmt.get(), boxes.emplace_back());
        for (auto it = first + 1; it != byId.end() && it->first == first->first; ++it)
            m_sheets[it->second].boxes.push_back(boxes.back());
    }
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(m_locker);
        return false;
    }
    return true;
}

// A number that two rows carry cannot be written from a card: the update would rewrite
// every row with it, also the Flags of rows the card never stood for.
void CLockerDb::FindDuplicates() {
    std::map<int32_t, int> counts;
    for (const Sheet& sheet : m_sheets)
        for (const Box& box : sheet.boxes)
            ++counts[box.N];
    m_duplicates.clear();
    for (const auto& [locker, count] : counts) {
        if (count < 2)
            continue;
        m_duplicates.push_back(locker);
        char16_t text[256];
        FormatTextArgs(text, std::size(text), kTraceDuplicate, {locker, count});
        Trace(text);
    }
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
    for (Sheet& sheet : m_sheets)
        for (Box& box : sheet.boxes)
            if (box.N == write.locker) {
                box.Status = write.Status;
                box.Flags = write.Flags;
                return true;
            }
    return false;
}

LockerWrite CardLockerWrite(int32_t locker, int32_t flags, int occupied, int battery) {
    LockerWrite write;
    write.locker = locker;
    write.Flags = battery != 0 ? (flags & ~0xF) | (battery & 0xF) : flags;
    write.Status = occupied != 0 ? 2 : 1;
    return write;
}

// Runs on the polling thread in tests that hand the card reader this connection; the
// station's own poller reads through a CKeyTableReader of its own.
bool CLockerDb::LoadKeyTable(KeyTable& keys, std::u16string& error) {
    ConnectionLock lock(m_locker);
    return ReadCryptKeys(m_locker, KeyFiller(), keys, error) != KeyRead::Failed;
}

int CLockerDb::ReadLogo(std::vector<uint8_t>& bytes, std::u16string& error) {
    bytes.clear();
    ConnectionLock lock(m_locker);
    Statement stmt;
    if (stmt.Prepare(m_locker, kSelectLogo) != SQLITE_OK) {
        error = PrepareMessage(m_locker);
        return -1;
    }
    int rc = stmt.Step();
    if (rc == SQLITE_DONE)
        return 0;
    if (rc != SQLITE_ROW) {
        error = LibraryMessage(m_locker);
        return -1;
    }
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt.get(), 0));
    int size = sqlite3_column_bytes(stmt.get(), 0);
    if (size > 0) {
        if (!blob) { // the library could not get the value's memory
            error = u"out of memory";
            return -1;
        }
        try {
            bytes.assign(blob, blob + size);
        } catch (const std::bad_alloc&) {
            error = u"out of memory";
            return -1;
        }
    }
    if (stmt.Finalize() != SQLITE_OK) {
        error = LibraryMessage(m_locker);
        bytes.clear();
        return -1;
    }
    return 1;
}
