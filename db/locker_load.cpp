// The one-pass read of the locker file's map: CommonData, Sheets, then every box at once.
#include "db/locker_load.h"

#include "common/format.h"
#include "common/trace.h"
#include "db/locker_db.h"
#include "db/sqlite_call.h"

#include <algorithm>
#include <utility>

namespace {

constexpr char16_t kSelectCommonData[] = u"SELECT * FROM CommonData;";
constexpr char16_t kSelectSheets[] = u"SELECT * FROM Sheets ORDER BY SheetOrder;";
// Every box in one pass; the sheet's id comes last, after the columns a box is read from,
// wherever the table keeps it.
constexpr char16_t kSelectBoxes[] = u"SELECT *, SheetN FROM Boxes;";

constexpr char16_t kTraceMapCut[] = u"CommonData: %s %i вне границ, взято %i";
constexpr char16_t kTraceBoxCut[] = u"Boxes: шкафчик %i, столбец %i: %i вне границ, взято %i";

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
    box.Flags = sqlite3_column_int64(row, 8);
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

bool LoadCommonData(sqlite3* db, LockerPicture& out, std::u16string& error) {
    ConnectionLock lock(db);
    Statement stmt;
    if (stmt.Prepare(db, kSelectCommonData) != SQLITE_OK) {
        error = LibraryMessage(db);
        return false;
    }
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? CodeMessage(SQLITE_DONE) : LibraryMessage(db);
        return false;
    }
    out.mapWidth = MapSide(stmt.get(), 3, u"MapWidth");
    out.mapHeight = MapSide(stmt.get(), 4, u"MapHeight");
    return true;
}

bool LoadSheets(sqlite3* db, std::vector<Sheet>& sheets, std::u16string& error) {
    sheets.clear();
    ConnectionLock lock(db);
    Statement stmt;
    if (stmt.Prepare(db, kSelectSheets) != SQLITE_OK) {
        error = LibraryMessage(db);
        return false;
    }
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        Sheet& sheet = sheets.emplace_back();
        sheet.info.id = sqlite3_column_int(stmt.get(), 0);
        sheet.info.order = sqlite3_column_int(stmt.get(), 2);
        CopyField(sheet.info.name, std::size(sheet.info.name), ColumnText(stmt.get(), 1));
    }
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(db);
        return false;
    }
    return true;
}

// `byId` holds (sheet id, place in `sheets`), sorted.
bool ReadAllBoxes(sqlite3* db, const std::vector<std::pair<int32_t, size_t>>& byId,
                  std::vector<Sheet>& sheets, std::u16string& error) {
    ConnectionLock lock(db);
    Statement stmt;
    if (stmt.Prepare(db, kSelectBoxes) != SQLITE_OK) {
        error = LibraryMessage(db);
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
        std::vector<Box>& boxes = sheets[first->second].boxes;
        ReadBoxRow(stmt.get(), boxes.emplace_back());
        for (auto it = first + 1; it != byId.end() && it->first == first->first; ++it)
            sheets[it->second].boxes.push_back(boxes.back());
    }
    if (rc != SQLITE_DONE) {
        error = LibraryMessage(db);
        return false;
    }
    return true;
}

// One pass over the table, each row appended to the sheets whose id it carries (a sheet id
// listed twice gets its boxes twice, as a query per sheet gave them). A step that fails ends
// the load with false: a half-read map must not look complete. The boxes read so far stay.
bool LoadBoxes(sqlite3* db, std::vector<Sheet>& sheets, std::u16string& error) {
    // The sheets by id, each with its place in the list, for a binary search per row.
    std::vector<std::pair<int32_t, size_t>> byId;
    byId.reserve(sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        sheets[i].boxes.clear();
        byId.emplace_back(sheets[i].info.id, i);
    }
    std::sort(byId.begin(), byId.end());
    return ReadAllBoxes(db, byId, sheets, error);
}

} // namespace

bool LoadLockerPicture(sqlite3* db, LockerPicture& out, std::u16string& error) {
    out = LockerPicture{};
    return LoadCommonData(db, out, error) && LoadSheets(db, out.sheets, error) &&
           LoadBoxes(db, out.sheets, error);
}
