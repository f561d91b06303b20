// The read of the locker file's map: CommonData, Sheets, then the boxes, either with one
// statement per sheet or, where that is shown to give the same rows in the same order, in one
// pass over the table.
#include "db/locker_load.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/locker_db.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"
#include "res/string_ids.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace {

constexpr char16_t kSelectCommonData[] = u"SELECT * FROM CommonData;";
constexpr char16_t kSelectSheets[] = u"SELECT * FROM Sheets ORDER BY SheetOrder;";
// A sheet's boxes, the statement the map is defined by.
constexpr char16_t kSelectSheetBoxes[] = u"SELECT * FROM Boxes WHERE SheetN=%i;";
// Every box in one pass; the sheet's id comes last, after the columns a box is read from,
// wherever the table keeps it.
constexpr char16_t kSelectBoxes[] = u"SELECT *, SheetN FROM Boxes;";
// What decides whether the one pass equals the statements per sheet: what Boxes is, the
// declared type of SheetN, and the indexes a statement per sheet might be ordered by (any but
// a plain index of one column: one on SheetN alone keeps the table's order within a sheet, one
// on another column cannot serve "SheetN=id" and cannot hold every column of a box).
constexpr char16_t kDescribeBoxes[] =
    u"SELECT (SELECT type || ' ' || coalesce(sql, '') FROM sqlite_master "
    u"WHERE name = 'Boxes' COLLATE NOCASE AND type IN ('table', 'view')), "
    u"(SELECT coalesce(type, '') FROM pragma_table_info('Boxes') "
    u"WHERE name = 'SheetN' COLLATE NOCASE), "
    u"(SELECT count(*) FROM pragma_index_list('Boxes') AS i WHERE i.partial OR "
    u"(SELECT count(*) FROM pragma_index_xinfo(i.name) WHERE key) != 1 OR "
    u"EXISTS (SELECT 1 FROM pragma_index_xinfo(i.name) WHERE key AND cid < 0));";
// The columns a box is read from; a shorter row leaves the rest empty.
constexpr int kBoxColumns = 12;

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
        FormatTextArgs(text, std::size(text), StringText(IDS_DB_MAP_CUT), {name, value, cut});
        Trace(text);
    });
}

// A coordinate or a size of a box; a negative value is carried as it is, within the bound.
int32_t BoxValue(sqlite3_stmt* row, int column, int32_t locker) {
    return Bounded(sqlite3_column_int64(row, column), -kMaxMapCoordinate,
                   [&](sqlite3_int64 value, int32_t cut) {
                       char16_t text[256];
                       FormatTextArgs(text, std::size(text), StringText(IDS_DB_BOX_CUT),
                                      {locker, column, value, cut});
                       Trace(text);
                   });
}

// Where each of a box's fields (0 to 11, in the order of the table the map is defined by) is
// in the statement's row: the columns the statements name (N, Flags, Status) and Caption are
// found by name, wherever the table keeps them; the others by their place. A field without a
// column reads as NULL, as the library has no value for it to give.
struct Row {
    sqlite3_stmt* stmt = nullptr;
    int at[kBoxColumns] = {};
    bool Has(int i) const { return at[i] >= 0; }
    int32_t Int(int i) const { return Has(i) ? sqlite3_column_int(stmt, at[i]) : 0; }
    sqlite3_int64 Int64(int i) const { return Has(i) ? sqlite3_column_int64(stmt, at[i]) : 0; }
    const char* Utf8(int i) const {
        return Has(i) ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, at[i])) : nullptr;
    }
};

bool SameName(const char* a, const char* b) {
    if (!a)
        return false;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The fields of `stmt`'s first `columns` columns. A table without N, Flags or Status is not
// the map: false, with the missing column named.
bool MapBoxColumns(sqlite3_stmt* stmt, int columns, Row& row, std::u16string& error) {
    row.stmt = stmt;
    for (int i = 0; i < kBoxColumns; ++i)
        row.at[i] = i < columns ? i : -1;
    struct Named {
        int field;
        const char* name;
        bool needed;
    } const named[] = {
        {0, "N", true}, {2, "Caption", false}, {8, "Flags", true}, {11, "Status", true}};
    for (const Named& n : named) {
        int found = -1;
        for (int c = 0; c < columns && found < 0; ++c)
            if (SameName(sqlite3_column_name(stmt, c), n.name))
                found = c;
        if (found >= 0) {
            row.at[n.field] = found;
        } else if (n.needed) {
            char16_t text[512];
            FormatTextArgs(text, std::size(text), StringText(IDS_DBFAIL_BOXES_COLUMN), {n.name});
            error = text;
            return false;
        }
    }
    return true;
}

int32_t BoxValue(const Row& row, int column, int32_t locker) {
    if (!row.Has(column))
        return 0;
    return BoxValue(row.stmt, row.at[column], locker);
}

// The texts are read as the library keeps them (UTF-8): the dates are ASCII at fixed places
// and need no UTF-16 copy, the caption only when it is not ASCII.
void ReadBoxRow(const Row& row, Box& box) {
    box.N = row.Int(0);
    box.column1 = row.Int(1);
    if (row.Has(2))
        CopyColumnField(row.stmt, row.at[2], box.Caption, std::size(box.Caption));
    box.left = BoxValue(row, 3, box.N);
    box.top = BoxValue(row, 4, box.N);
    box.right = box.left + BoxValue(row, 5, box.N);
    box.bottom = box.top + BoxValue(row, 6, box.N);
    ParseDateTime(row.Utf8(7), box.dateTime1);
    box.Flags = row.Int64(8);
    ParseDateTime(row.Utf8(9), box.dateTime2);
    ParseDateTime(row.Utf8(10), box.dateTime3);
    box.Status = row.Int(11);
}

// Whether the row's SheetN equals `id` as "SheetN=id" compares them in a column that gives
// the literal no text affinity: an integer or a real of the same value; text, a blob or NULL
// never does.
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

// The library's rule for the affinity of a declared type, so far as it matters here: text
// affinity turns "SheetN=1" into a comparison of text ('1' matches, 1.0 does not).
bool TextAffinity(std::string type) {
    for (char& c : type)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (type.find("INT") != std::string::npos)
        return false;
    return type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
           type.find("TEXT") != std::string::npos;
}

// True when one pass over Boxes gives every sheet the rows its own statement gives, in the
// same order: a table (not a view or a virtual table, whose rows a filter may reorder), a
// SheetN whose comparison SheetMatches makes, no index that could order a sheet's rows other
// than the table does. Anything unsure (the file busy, a table missing) says no: the
// statements per sheet are then the load, and say what is wrong themselves.
bool OnePassIsEqual(sqlite3* db) {
    Statement stmt;
    if (stmt.Prepare(db, kDescribeBoxes) != SQLITE_OK || stmt.Step() != SQLITE_ROW)
        return false;
    const char* what = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    const char* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    if (!what || !type || sqlite3_column_int(stmt.get(), 2) != 0)
        return false;
    const std::string kind(what);
    if (kind.rfind("table ", 0) != 0 || kind.find("VIRTUAL") != std::string::npos ||
        kind.find("virtual") != std::string::npos)
        return false;
    return !TextAffinity(type);
}

bool LoadCommonData(sqlite3* db, LockerPicture& out, std::u16string& error) {
    ConnectionLock lock(db);
    Statement stmt;
    if (stmt.Prepare(db, kSelectCommonData) != SQLITE_OK) {
        error = DbFailureText(db);
        return false;
    }
    int rc = stmt.Step();
    if (rc != SQLITE_ROW) {
        error = rc == SQLITE_DONE ? DbFailureText(SQLITE_DONE, CodeMessage(SQLITE_DONE))
                                  : DbFailureText(db);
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
        error = DbFailureText(db);
        return false;
    }
    int rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
        Sheet& sheet = sheets.emplace_back();
        sheet.info.id = sqlite3_column_int(stmt.get(), 0);
        sheet.info.order = sqlite3_column_int(stmt.get(), 2);
        const std::u16string_view name = ColumnText(stmt.get(), 1);
        CopyField(sheet.info.name, std::size(sheet.info.name), name);
        // A name longer than the field ends in "…": the desk sees that it is cut.
        if (size_t kept = TextLength(sheet.info.name); kept < name.size() && kept > 0) {
            if (kept > 1 && sheet.info.name[kept - 1] >= 0xDC00 &&
                sheet.info.name[kept - 1] <= 0xDFFF)
                sheet.info.name[--kept] = u'\0'; // the whole pair goes, not half of it
            sheet.info.name[kept - 1] = u'\u2026';
        }
    }
    if (rc != SQLITE_DONE) {
        error = DbFailureText(db);
        return false;
    }
    return true;
}

// `byId` holds (sheet id, place in `sheets`), sorted. `done` is false when the pass could not
// be taken after all (a table of fewer columns than a box has): nothing was read then.
bool ReadAllBoxes(sqlite3* db, const std::vector<std::pair<int32_t, size_t>>& byId,
                  std::vector<Sheet>& sheets, std::u16string& error, bool& done) {
    done = true;
    ConnectionLock lock(db);
    Statement stmt;
    if (stmt.Prepare(db, kSelectBoxes) != SQLITE_OK) {
        error = DbFailureText(db);
        return false;
    }
    const int sheetColumn = sqlite3_column_count(stmt.get()) - 1;
    if (sheetColumn < kBoxColumns) {
        done = false; // a short table: the last column would be read as Status
        return true;
    }
    Row row;
    if (!MapBoxColumns(stmt.get(), sheetColumn, row, error))
        return false;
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
        ReadBoxRow(row, boxes.emplace_back());
        for (auto it = first + 1; it != byId.end() && it->first == first->first; ++it)
            sheets[it->second].boxes.push_back(boxes.back());
    }
    if (rc != SQLITE_DONE) {
        error = DbFailureText(db);
        return false;
    }
    return true;
}

// The statement of each sheet in list order, a sheet listed twice read twice.
bool ReadBoxesPerSheet(sqlite3* db, std::vector<Sheet>& sheets, std::u16string& error) {
    ConnectionLock lock(db);
    for (Sheet& sheet : sheets) {
        char16_t sql[64];
        FormatTextArgs(sql, std::size(sql), kSelectSheetBoxes, {sheet.info.id});
        Statement stmt;
        if (stmt.Prepare(db, sql) != SQLITE_OK) {
            error = DbFailureText(db);
            return false;
        }
        Row row;
        if (!MapBoxColumns(stmt.get(), sqlite3_column_count(stmt.get()), row, error))
            return false;
        int rc;
        while ((rc = stmt.Step()) == SQLITE_ROW)
            ReadBoxRow(row, sheet.boxes.emplace_back());
        if (rc != SQLITE_DONE) {
            error = DbFailureText(db);
            return false;
        }
    }
    return true;
}

// Each sheet gets the rows its statement "SELECT * FROM Boxes WHERE SheetN=<id>;" gives (a
// sheet id listed twice gets its boxes twice), in that statement's order. One pass over the
// table gives the same where OnePassIsEqual shows it, at a fraction of the cost for many
// sheets. A step that fails ends the load with false: a half-read map must not look complete.
// The boxes read so far stay. No sheet: no box is asked for, so a file without Boxes opens.
bool LoadBoxes(sqlite3* db, std::vector<Sheet>& sheets, std::u16string& error) {
    for (Sheet& sheet : sheets)
        sheet.boxes.clear();
    if (sheets.empty())
        return true;
    if (OnePassIsEqual(db)) {
        // The sheets by id, each with its place in the list, for a binary search per row.
        std::vector<std::pair<int32_t, size_t>> byId;
        byId.reserve(sheets.size());
        for (size_t i = 0; i < sheets.size(); ++i)
            byId.emplace_back(sheets[i].info.id, i);
        std::sort(byId.begin(), byId.end());
        bool done = false;
        const bool ok = ReadAllBoxes(db, byId, sheets, error, done);
        if (done)
            return ok;
    }
    return ReadBoxesPerSheet(db, sheets, error);
}

} // namespace

bool LoadLockerPicture(sqlite3* db, LockerPicture& out, std::u16string& error) {
    out = LockerPicture{};
    return LoadCommonData(db, out, error) && LoadSheets(db, out.sheets, error) &&
           LoadBoxes(db, out.sheets, error);
}
