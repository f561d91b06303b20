// The open sequence: journal table, map size, sheets in order, boxes per sheet, failures.
#include "db/key_table_reader.h"
#include "db/locker_load.h"
#include "db_fixture.h"

#include <fstream>

using lockerdb::BoxRow;
using lockerdb::Layout;

namespace {

BoxRow MakeBox(int n, int sheet, int left, int top, int width, int height) {
    BoxRow box;
    box.N = n;
    box.caption = std::to_string(n);
    box.left = left;
    box.top = top;
    box.width = width;
    box.height = height;
    box.sheet = sheet;
    return box;
}

} // namespace

TEST_F(DbTest, LoadsSheetsInOrderAndTheirBoxes) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(1024, 768));
    ASSERT_TRUE(m_maker.AddSheet({7, "Пятый", 5}));
    ASSERT_TRUE(m_maker.AddSheet({9, "Второй", 2}));
    BoxRow box = MakeBox(17, 7, 100, 40, 60, 30);
    box.column1 = 4;
    box.caption = "A-05";
    box.dateTime1 = "2012-11-29 08:05:00";
    box.dateTime2 = "2012/11/29 08:05:00";
    box.flags = 0x32;
    box.status = 16;
    ASSERT_TRUE(m_maker.AddBox(box));
    ASSERT_TRUE(m_maker.AddBox(MakeBox(3, 7, 0, 0, 10, 10)));
    ASSERT_TRUE(m_maker.AddBox(MakeBox(4, 9, 0, 0, 10, 10)));

    CLockerDb db;
    EXPECT_EQ(db.MapWidth(), 800);
    EXPECT_EQ(db.MapHeight(), 600);
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    EXPECT_EQ(db.MapWidth(), 1024);
    EXPECT_EQ(db.MapHeight(), 768);

    std::vector<SheetInfo> sheets(3);
    ASSERT_EQ(db.ListSheets(sheets), 2);
    EXPECT_EQ(sheets[0].id, 9);
    EXPECT_EQ(sheets[0].order, 2);
    EXPECT_EQ(U8(sheets[0].name), "Второй");
    EXPECT_EQ(sheets[1].id, 7);

    EXPECT_EQ(db.BoxCount(7), 2);
    EXPECT_EQ(db.BoxCount(9), 1);
    EXPECT_EQ(db.BoxCount(8), 0);
    Box b;
    EXPECT_FALSE(db.BoxAt(7, -1, b));
    EXPECT_FALSE(db.BoxAt(7, 2, b));
    EXPECT_FALSE(db.BoxAt(8, 0, b));
    ASSERT_TRUE(db.BoxAt(7, 0, b));
    EXPECT_EQ(b.N, 17);
    EXPECT_EQ(b.column1, 4);
    EXPECT_EQ(U8(b.Caption), "A-05");
    EXPECT_EQ(b.left, 100);
    EXPECT_EQ(b.top, 40);
    EXPECT_EQ(b.right, 160);
    EXPECT_EQ(b.bottom, 70);
    EXPECT_EQ(b.dateTime1.year, 2012);
    EXPECT_EQ(b.dateTime1.minute, 5);
    EXPECT_EQ(b.dateTime2.year, 0);
    EXPECT_EQ(b.Flags, 0x32);
    EXPECT_EQ(b.Status, 16);
    ASSERT_TRUE(db.BoxAt(7, 1, b));
    EXPECT_EQ(b.N, 3); // the order the query returned them in

    // A repeated open sequence replaces the model; the journal table is already there.
    ASSERT_TRUE(m_maker.AddBox(MakeBox(5, 9, 0, 0, 10, 10)));
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    EXPECT_EQ(db.ListSheets(sheets), 2);
    EXPECT_EQ(db.BoxCount(7), 2);
    EXPECT_EQ(db.BoxCount(9), 2);
}

namespace {

// One box as the map shows it, for comparing two reads of a sheet.
std::string Describe(int n, const std::string& caption, long long left, long long top,
                     long long right, long long bottom, long long flags, int status) {
    return std::to_string(n) + ":" + caption + "@" + std::to_string(left) + "," +
           std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom) + " f" +
           std::to_string(flags) + " s" + std::to_string(status);
}

// The map as the statement of each sheet gives it, run on a connection of its own: one line
// per sheet, "id=" and its boxes. Columns a short table lacks read as empty.
bool PerSheetStatements(const std::string& path, std::vector<std::string>& out) {
    out.clear();
    sqlite3* file = nullptr;
    if (sqlite3_open(path.c_str(), &file) != SQLITE_OK)
        return false;
    bool ok = true;
    sqlite3_stmt* sheets = nullptr;
    if (sqlite3_prepare_v2(file, "SELECT * FROM Sheets ORDER BY SheetOrder;", -1, &sheets,
                           nullptr) != SQLITE_OK)
        ok = false;
    while (ok && sqlite3_step(sheets) == SQLITE_ROW) {
        const int id = sqlite3_column_int(sheets, 0);
        std::string line = "id=" + std::to_string(id);
        sqlite3_stmt* boxes = nullptr;
        const std::string sql = "SELECT * FROM Boxes WHERE SheetN=" + std::to_string(id) + ";";
        if (sqlite3_prepare_v2(file, sql.c_str(), -1, &boxes, nullptr) != SQLITE_OK) {
            ok = false;
            break;
        }
        const int columns = sqlite3_column_count(boxes);
        auto num = [&](int i) { return i < columns ? sqlite3_column_int64(boxes, i) : 0; };
        int rc;
        while ((rc = sqlite3_step(boxes)) == SQLITE_ROW) {
            const char* caption = columns > 2
                                      ? reinterpret_cast<const char*>(sqlite3_column_text(boxes, 2))
                                      : nullptr;
            line +=
                " " + Describe(static_cast<int>(num(0)), caption ? caption : "", num(3), num(4),
                               num(3) + num(5), num(4) + num(6), num(8), static_cast<int>(num(11)));
        }
        ok = rc == SQLITE_DONE;
        sqlite3_finalize(boxes);
        out.push_back(line);
    }
    sqlite3_finalize(sheets);
    sqlite3_close(file);
    return ok;
}

std::vector<std::string> Lines(const LockerPicture& picture) {
    std::vector<std::string> out;
    for (const Sheet& sheet : picture.sheets) {
        std::string line = "id=" + std::to_string(sheet.info.id);
        for (const Box& b : sheet.boxes)
            line += " " + Describe(b.N, U8(b.Caption), b.left, b.top, b.right, b.bottom, b.Flags,
                                   b.Status);
        out.push_back(line);
    }
    return out;
}

// Boxes with SheetN declared `sheetType` (and whatever follows the column list).
std::string BoxesTable(const std::string& sheetType, const std::string& tail = "",
                       const std::string& options = "") {
    return "CREATE TABLE Boxes (N INTEGER, c1 INTEGER, Caption TEXT, L INTEGER, T INTEGER, "
           "W INTEGER, H INTEGER, d1 TEXT, Flags INTEGER, d2 TEXT, d3 TEXT, Status INTEGER, "
           "SheetN " +
           sheetType + tail + ")" + options + ";";
}

// A row of Boxes; `sheet` is SQL (a number, a text, NULL...).
std::string BoxInsert(int n, const std::string& caption, int left, const std::string& sheet) {
    return "INSERT INTO Boxes VALUES (" + std::to_string(n) + ", 0, '" + caption + "', " +
           std::to_string(left) + ", 10, 40, 30, NULL, " + std::to_string(n * 16 + 1) +
           ", NULL, NULL, " + std::to_string(n % 3) + ", " + sheet + ");";
}

} // namespace

// The load gives every sheet what its statement "SELECT * FROM Boxes WHERE SheetN=<id>;" gives,
// in that order, whatever the management program made of the tables: the type of SheetN, sheet
// ids listed twice, indexes that order a sheet's boxes otherwise, short or missing tables.
TEST_F(DbTest, TheLoadEqualsTheStatementOfEachSheet) {
    const std::string sheets = "INSERT INTO Sheets VALUES (7, 'a', 1), (9, 'b', 2), (-3, 'c', 3);";
    // Rows of three sheets interleaved, ids written in every way a value can be.
    const std::string rows = BoxInsert(1, "z", 0, "7") + BoxInsert(2, "y", 50, "9") +
                             BoxInsert(3, "x", 100, "7") + BoxInsert(4, "w", 150, "7.0") +
                             BoxInsert(5, "v", 200, "7.5") + BoxInsert(6, "u", 250, "'7'") +
                             BoxInsert(7, "t", 300, "'x7'") + BoxInsert(8, "s", 350, "NULL") +
                             BoxInsert(9, "r", 400, "' 7'") + BoxInsert(10, "q", 450, "'-3'") +
                             BoxInsert(11, "p", 500, "-3") + BoxInsert(12, "o", 550, "x'07'") +
                             BoxInsert(13, "n", 600, "'07'") + BoxInsert(14, "m", 0, "'7 '");
    struct Case {
        const char* name;
        std::string schema; // run on a file with CommonData and an empty Sheets table
        bool opens = true;
        size_t sheets = 3;
    } cases[] = {
        {"SheetN INTEGER", BoxesTable("INTEGER") + sheets + rows},
        {"SheetN TEXT", BoxesTable("TEXT") + sheets + rows},
        {"SheetN VARCHAR(8)", BoxesTable("VARCHAR(8)") + sheets + rows},
        {"SheetN without a type", BoxesTable("") + sheets + rows},
        {"SheetN REAL", BoxesTable("REAL") + sheets + rows},
        {"SheetN NUMERIC", BoxesTable("NUMERIC") + sheets + rows},
        {"SheetN TEXT COLLATE RTRIM", BoxesTable("TEXT COLLATE RTRIM") + sheets + rows},
        {"a sheet id listed twice",
         BoxesTable("INTEGER") +
             "DROP TABLE Sheets; CREATE TABLE Sheets (id, name, SheetOrder);"
             "INSERT INTO Sheets VALUES (7, 'a', 1), (9, 'b', 2), (7, 'c', 3);" +
             rows},
        {"an index on (SheetN, Caption)", BoxesTable("INTEGER") + sheets + rows +
                                              "CREATE INDEX ByCaption ON Boxes (SheetN, Caption);"},
        {"an index on (SheetN, Caption), analysed",
         BoxesTable("INTEGER") + sheets + rows +
             "CREATE INDEX ByCaption ON Boxes (SheetN, Caption); ANALYZE;"},
        {"an index on SheetN",
         BoxesTable("INTEGER") + sheets + rows + "CREATE INDEX S ON Boxes (SheetN);"},
        {"an index on Caption",
         BoxesTable("INTEGER") + sheets + rows + "CREATE INDEX C ON Boxes (Caption DESC);"},
        {"a partial index", BoxesTable("INTEGER") + sheets + rows +
                                "CREATE INDEX P ON Boxes (SheetN) WHERE Status > 0;"},
        {"an index on an expression",
         BoxesTable("INTEGER") + sheets + rows + "CREATE INDEX E ON Boxes (SheetN, -L);"},
        {"a table without rowid, in caption order",
         BoxesTable("INTEGER", ", PRIMARY KEY (Caption)", " WITHOUT ROWID") + sheets + rows},
        {"a table without rowid, keyed by sheet and caption",
         BoxesTable("INTEGER", ", PRIMARY KEY (SheetN, Caption)", " WITHOUT ROWID") + sheets +
             rows.substr(0, rows.find("INSERT INTO Boxes VALUES (8,"))},
        {"Boxes a view in its own order", "CREATE TABLE B AS SELECT 0 AS x;" +
                                              BoxesTable("INTEGER") + sheets + rows +
                                              "ALTER TABLE Boxes RENAME TO B2; CREATE VIEW Boxes "
                                              "AS SELECT * FROM B2 ORDER BY Caption;"},
        {"Boxes of 11 columns, without Status",
         "CREATE TABLE Boxes (N, c1, Caption, L, T, W, H, d1, Flags, d2, SheetN);" + sheets +
             "INSERT INTO Boxes VALUES (1, 0, 'a', 0, 0, 5, 5, NULL, 3, NULL, 7),"
             "(2, 0, 'b', 0, 0, 5, 5, NULL, 4, NULL, 9);",
         false},
        {"Boxes of 13 columns and one more", BoxesTable("INTEGER", ", extra TEXT") + sheets},
        {"no Sheets row and no Boxes table", "", true, 0},
        {"no Boxes table", sheets, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_lockerPath);
        Make({.boxes = false});
        ASSERT_TRUE(m_maker.SetMapSize(800, 600));
        if (!c.schema.empty()) {
            ASSERT_TRUE(m_maker.Exec(c.schema)) << m_maker.Error();
        }
        m_maker.Close();

        std::vector<std::string> expected;
        const bool statementsRun = PerSheetStatements(m_lockerPath, expected);
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(m_lockerPath.c_str(), &file), SQLITE_OK);
        LockerPicture picture;
        std::u16string error;
        const bool loaded = LoadLockerPicture(file, picture, error);
        sqlite3_close(file);
        EXPECT_EQ(loaded, c.opens) << U8(error.c_str());
        if (c.opens) {
            EXPECT_TRUE(statementsRun);
        }
        EXPECT_EQ(picture.sheets.size(), c.sheets);
        if (loaded) {
            EXPECT_EQ(Lines(picture), expected);
        }
    }
}

// The columns the statements name (N, Flags, Status) and Caption are found by name: the same
// rows in a table that keeps them elsewhere, or has one more, give the same map; a table
// without one of the three is refused, naming it.
TEST_F(DbTest, BoxesAreReadByTheirColumnNames) {
    const std::string standard =
        "CREATE TABLE Boxes (N, c1, Caption, L, T, W, H, d1, Flags, d2, d3, Status, SheetN);"
        "INSERT INTO Boxes VALUES (17, 0, 'A-17', 10, 20, 30, 40, NULL, 53, NULL, NULL, 2, 1),"
        "(18, 0, 'A-18', 50, 20, 30, 40, NULL, 16, NULL, NULL, 1, 1);";
    struct Case {
        const char* name;
        std::string schema;
        const char* refused; // the missing column, or null when the map loads
    } cases[] = {
        {"as the management program keeps them", standard, nullptr},
        {"named columns at other places",
         "CREATE TABLE Boxes (Status, c1, Flags, L, T, W, H, d1, Caption, d2, d3, N, SheetN);"
         "INSERT INTO Boxes VALUES (2, 0, 53, 10, 20, 30, 40, NULL, 'A-17', NULL, NULL, 17, 1),"
         "(1, 0, 16, 50, 20, 30, 40, NULL, 'A-18', NULL, NULL, 18, 1);",
         nullptr},
        {"one more column", standard + "ALTER TABLE Boxes ADD COLUMN Note TEXT;", nullptr},
        {"no Flags",
         "CREATE TABLE Boxes (N, c1, Caption, L, T, W, H, d1, Fl, d2, d3, Status, SheetN);",
         "Flags"},
    };
    std::vector<std::string> want;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_lockerPath);
        Make({.boxes = false});
        ASSERT_TRUE(m_maker.SetMapSize(800, 600));
        ASSERT_TRUE(m_maker.AddSheet({1, "Зал", 1}));
        ASSERT_TRUE(m_maker.Exec(c.schema)) << m_maker.Error();
        m_maker.Close();
        CLockerDb db;
        std::u16string error;
        const bool loaded = OpenAndLoad(db, error);
        if (c.refused) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(U8(error.c_str()), std::string("в таблице Boxes нет столбца ") + c.refused +
                                             ": файл сделан другой версией программы "
                                             "управления; откройте и сохраните его в ней");
            continue;
        }
        ASSERT_TRUE(loaded) << U8(error.c_str());
        std::vector<std::string> got;
        for (const Box& b : db.Sheets().at(0).boxes)
            got.push_back(
                Describe(b.N, U8(b.Caption), b.left, b.top, b.right, b.bottom, b.Flags, b.Status));
        if (want.empty())
            want = got;
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.size(), 2u);
    }
}

// A NUL inside a caption is shown as the replacement character: cut there, "1<NUL>7" would
// read as "1", the caption of another locker.
TEST_F(DbTest, ANulInsideACaptionIsShownReplaced) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    ASSERT_TRUE(m_maker.AddSheet({1, "Зал", 1}));
    ASSERT_TRUE(
        m_maker.Exec("INSERT INTO Boxes (N, Caption, SheetN) VALUES "
                     "(17, CAST(x'310037' AS TEXT), 1), (18, CAST(x'D0AF0037' AS TEXT), 1);"));
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    Box b;
    ASSERT_TRUE(db.BoxAt(1, 0, b));
    EXPECT_EQ(U8(b.Caption), "1\xEF\xBF\xBD"
                             "7");
    ASSERT_TRUE(db.BoxAt(1, 1, b));
    EXPECT_EQ(U8(b.Caption), "Я\xEF\xBF\xBD"
                             "7");
}

// Texts longer than their field are cut, never split inside a character; NULL reads as empty.
TEST_F(DbTest, CutsLongTextsAndReadsNullAsEmpty) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    ASSERT_TRUE(m_maker.AddSheet({1, std::string(100, 'S'), 1}));
    ASSERT_TRUE(m_maker.AddSheet({2, std::nullopt, 2}));
    BoxRow box = MakeBox(1, 1, 0, 0, 10, 10);
    box.caption = std::string(300, 'c');
    ASSERT_TRUE(m_maker.AddBox(box));
    box.N = 2;
    box.caption = std::string(30, 'c') + "\xF0\x9F\x94\x91"; // a character outside the BMP
    ASSERT_TRUE(m_maker.AddBox(box));
    box.N = 3;
    box.caption = std::nullopt;
    box.dateTime1 = std::nullopt;
    ASSERT_TRUE(m_maker.AddBox(box));
    ASSERT_TRUE(m_maker.Exec("INSERT INTO Boxes (N, SheetN) VALUES (4, 1);")); // all else NULL

    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    std::vector<SheetInfo> sheets;
    ASSERT_EQ(db.ListSheets(sheets), 2);
    EXPECT_EQ(U8(sheets[0].name), std::string(62, 'S') + "\u2026");
    EXPECT_EQ(U8(sheets[1].name), "");
    Box b;
    ASSERT_TRUE(db.BoxAt(1, 0, b));
    EXPECT_EQ(U8(b.Caption), std::string(31, 'c'));
    ASSERT_TRUE(db.BoxAt(1, 1, b));
    EXPECT_EQ(U8(b.Caption), std::string(30, 'c'));
    ASSERT_TRUE(db.BoxAt(1, 2, b));
    EXPECT_EQ(U8(b.Caption), "");
    EXPECT_EQ(b.dateTime1.year, 0);
    ASSERT_TRUE(db.BoxAt(1, 3, b));
    EXPECT_EQ(b.N, 4);
    EXPECT_EQ(b.right, 0);
    EXPECT_EQ(U8(b.Caption), "");
}

TEST_F(DbTest, EmptySheetsTableOpensWithNoSheet) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    std::vector<SheetInfo> sheets;
    EXPECT_EQ(db.ListSheets(sheets), 0);
}

// The desk reads what went wrong and what to do, in Russian, with the library's words after it.
TEST_F(DbTest, OpenSequenceFailsSayingWhyWithTheLibraryMessage) {
    struct Case {
        const char* name;
        Layout layout;
        bool commonRow;
        const char* words;
        const char* message;
        bool empty = false; // a locker file of 0 bytes
    } cases[] = {
        {"empty CommonData",
         {},
         false,
         "в таблице базы нет нужной строки",
         "no more rows available"},
        {"no CommonData",
         {.commonData = false},
         false,
         "в файле базы нет нужной таблицы",
         "no such table: CommonData"},
        {"no Sheets",
         {.sheets = false},
         true,
         "в файле базы нет нужной таблицы",
         "no such table: Sheets"},
        {"no Boxes",
         {.boxes = false},
         true,
         "в файле базы нет нужной таблицы",
         "no such table: Boxes"},
        {"a file of 0 bytes",
         {},
         false,
         "в файле базы нет нужной таблицы: файл пуст",
         "no such table: CommonData",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_lockerPath);
        if (c.empty) {
            std::ofstream{m_lockerPath};
            CLockerDb db;
            std::u16string error;
            EXPECT_FALSE(OpenAndLoad(db, error));
            const std::string text = U8(error.c_str());
            EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
            EXPECT_TRUE(text.ends_with(std::string("(") + c.message + ")")) << text;
            continue;
        }
        Make(c.layout);
        if (c.commonRow) {
            ASSERT_TRUE(m_maker.SetMapSize(1000, 700));
        }
        if (c.layout.sheets) {
            ASSERT_TRUE(m_maker.AddSheet({1, "Лист", 1}));
        }
        m_maker.Close();
        CLockerDb db;
        std::u16string error;
        EXPECT_FALSE(OpenAndLoad(db, error));
        const std::string text = U8(error.c_str());
        EXPECT_EQ(text.rfind(c.words, 0), 0u) << text;
        EXPECT_TRUE(text.ends_with(std::string("(") + c.message + ")")) << text;
    }
}

// The locker file is the management program's: a path that names nothing (the file moved
// away between a look and the open) stays empty for every connection of the station, and the
// open says why.
TEST_F(DbTest, NoConnectionCreatesTheLockerFile) {
    std::filesystem::remove(m_lockerPath);
    const std::u16string path = Utf8ToUtf16(m_lockerPath);
    std::u16string error;
    CLockerDb db;
    EXPECT_FALSE(db.OpenLockerDatabase(path.c_str(), error));
    EXPECT_NE(U8(error.c_str()).find("(unable to open database file)"), std::string::npos);
    CLockerWriter writer;
    EXPECT_FALSE(writer.Open(path.c_str(), error));
    CKeyTableReader keys;
    EXPECT_FALSE(keys.Open(path.c_str(), error));
    KeyTable table;
    EXPECT_FALSE(keys.LoadKeyTable(table, error));
    EXPECT_FALSE(std::filesystem::exists(m_lockerPath));
}

TEST_F(DbTest, CreatesTheJournalTable) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());

    sqlite3* journal = nullptr;
    ASSERT_EQ(sqlite3_open(m_journalPath.c_str(), &journal), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(journal, "SELECT sql FROM sqlite_master WHERE name='CardsTapes';",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The library keeps the statement's text from the table name on.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                 "CREATE TABLE CardsTapes (IdCardsTapes INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "UsersCardsId INT NOT NULL, EventCode INT NOT NULL, dtEvent CHAR(20), Operator "
                 "INT, Param CHAR(64))");
    sqlite3_finalize(st);
    sqlite3_close(journal);
}

TEST_F(DbTest, JournalFailures) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(db.OpenLockerDatabase(Utf8ToUtf16(m_lockerPath).c_str(), error));

    std::string missingFolder = (m_dir / "none" / "qmtapes.db").string();
    EXPECT_FALSE(db.OpenJournalAndLoad(Utf8ToUtf16(missingFolder).c_str(), error));
    EXPECT_EQ(U8(error.c_str()), "файл базы не открывается: проверьте, что он на месте и что его "
                                 "папка доступна (unable to open database file)");

    // A journal file that is no database: the table cannot be made.
    std::ofstream(m_journalPath) << std::string(4096, 'x');
    EXPECT_FALSE(db.OpenJournalAndLoad(Utf8ToUtf16(m_journalPath).c_str(), error));
    EXPECT_EQ(U8(error.c_str()), "Ошибка создания таблицы событий!");
}

TEST_F(DbTest, ReadsTheLogo) {
    Make();
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(db.OpenLockerDatabase(Utf8ToUtf16(m_lockerPath).c_str(), error));
    std::vector<uint8_t> bytes = {1};
    EXPECT_EQ(db.ReadLogo(bytes, error), 0);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(bytes.empty());

    std::vector<uint8_t> picture = lockerdb::DemoLogoPng();
    ASSERT_TRUE(m_maker.SetLogo(picture));
    EXPECT_EQ(db.ReadLogo(bytes, error), 1);
    EXPECT_EQ(bytes, picture);

    ASSERT_TRUE(m_maker.Exec("DROP TABLE Logo;"));
    EXPECT_EQ(db.ReadLogo(bytes, error), -1);
    EXPECT_TRUE(U8(error.c_str()).ends_with("(no such table: Logo)")) << U8(error.c_str());
}

// A logo over the byte bound is measured, not read: the refusal names its size. The column is
// found by its place, whatever its name (here one that needs quoting).
TEST_F(DbTest, ALogoOverTheByteBoundIsRefusedUnread) {
    Make();
    ASSERT_TRUE(m_maker.Exec("DROP TABLE Logo;"));
    ASSERT_TRUE(m_maker.Exec("CREATE TABLE Logo (\"Pic \"\"1\"\"\" BLOB);"));
    ASSERT_TRUE(m_maker.Exec("INSERT INTO Logo VALUES (zeroblob(3 * 1024 * 1024));"));
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(db.OpenLockerDatabase(Utf8ToUtf16(m_lockerPath).c_str(), error));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(db.ReadLogo(bytes, error, int64_t{2} << 20), CLockerDb::kLogoTooLarge);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(U8(error.c_str()),
              "Логотип в таблице Logo занимает 3145728 байт, больше допустимых 2 МиБ: он не "
              "загружен.");
    error.clear();
    EXPECT_EQ(db.ReadLogo(bytes, error, int64_t{4} << 20), 1);
    EXPECT_EQ(bytes.size(), size_t{3} << 20);
    // Stored as text, its length in characters would read it whole: it is measured unread,
    // and neither refusal reads more than a bound of it (the library's memory shows it).
    ASSERT_TRUE(m_maker.Exec("UPDATE Logo SET \"Pic \"\"1\"\"\" = 'x' || \"Pic \"\"1\"\"\";"));
    const int64_t before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    EXPECT_EQ(db.ReadLogo(bytes, error, int64_t{1} << 20), CLockerDb::kLogoTooLarge);
    EXPECT_LT(sqlite3_memory_highwater(0) - before, int64_t{1} << 20);
    EXPECT_EQ(db.ReadLogo(bytes, error, int64_t{4} << 20), 1);
    EXPECT_EQ(bytes.size(), (size_t{3} << 20) + 1);
}

// A row that fails while it is read (a view whose third row overflows): the load ends with
// false and the message, and what was read before stays.
TEST_F(DbTest, RowThatFailsWhileReadEndsTheLoad) {
    Make({.sheets = false, .boxes = false});
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    const char* overflow = "abs(-9223372036854775807 - 1)";
    ASSERT_TRUE(m_maker.Exec("CREATE TABLE S (id INTEGER, name TEXT, SheetOrder INTEGER);"
                             "INSERT INTO S VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);"
                             "CREATE INDEX SByOrder ON S (SheetOrder);"
                             "CREATE TABLE B (N INTEGER, SheetN INTEGER);"
                             "INSERT INTO B VALUES (1, 1), (2, 1), (3, 1), (4, 2);"));
    ASSERT_TRUE(m_maker.Exec(std::string("CREATE VIEW Boxes AS SELECT N, 0, 'x', 0, 0, 1, 1, "
                                         "NULL, 0 AS Flags, NULL, NULL, CASE WHEN N = 3 THEN ") +
                             overflow + " ELSE 1 END AS Status, SheetN FROM B;"));
    ASSERT_TRUE(m_maker.Exec("CREATE VIEW Sheets AS SELECT * FROM S;"));

    CLockerDb db;
    std::u16string error;
    EXPECT_FALSE(OpenAndLoad(db, error));
    EXPECT_TRUE(U8(error.c_str()).ends_with("(integer overflow)")) << U8(error.c_str());
    EXPECT_EQ(db.BoxCount(1), 2);
    EXPECT_EQ(db.BoxCount(2), 0); // not reached

    ASSERT_TRUE(m_maker.Exec(std::string("DROP VIEW Sheets; CREATE VIEW Sheets AS SELECT CASE "
                                         "WHEN id = 3 THEN ") +
                             overflow + " ELSE id END, name, SheetOrder FROM S;"));
    EXPECT_FALSE(OpenAndLoad(db, error));
    EXPECT_TRUE(U8(error.c_str()).ends_with("(integer overflow)")) << U8(error.c_str());
    std::vector<SheetInfo> sheets;
    EXPECT_EQ(db.ListSheets(sheets), 2);
}

namespace {
// Every statement that a connection of this process starts, as the library received it.
std::vector<std::string> g_statements;

// The load's look at the schema (what Boxes is, its SheetN type and its indexes) reads no
// table of the file and is left out.
int RecordStatement(unsigned, void*, void* stmt, void*) {
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql.find("sqlite_master") == std::string::npos && sql.rfind("PRAGMA ", 0) != 0)
        g_statements.push_back(sql);
    return 0;
}

int TraceNewConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &RecordStatement, nullptr);
    return SQLITE_OK;
}
} // namespace

// The statements run exactly as the management program's tables expect them, numbers in text.
TEST_F(DbTest, RunsTheFixedStatements) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    ASSERT_TRUE(m_maker.AddSheet({7, "Лист", 1}));
    ASSERT_TRUE(m_maker.AddSheet({-3, "Другой", 2}));
    BoxRow box = MakeBox(17, -3, 0, 0, 10, 10);
    box.flags = 0x30;
    ASSERT_TRUE(m_maker.AddBox(box));
    m_maker.Close();

    g_statements.clear();
    auto hook = reinterpret_cast<void (*)()>(&TraceNewConnection);
    ASSERT_EQ(sqlite3_auto_extension(hook), SQLITE_OK);
    CLockerDb db;
    std::u16string error;
    bool opened = OpenAndLoad(db, error);
    Box found;
    ASSERT_EQ(db.FindLocker(17, found), 1);
    std::vector<WriteState> states;
    {
        CLockerWriter writer;
        struct Listener : LockerWriteListener {
            std::vector<WriteState>* states;
            void OnWriteOutcome(const WriteOutcome& o) override { states->push_back(o.state); }
        } listener;
        listener.states = &states;
        writer.AddListener(&listener);
        EXPECT_TRUE(writer.Open(Utf8ToUtf16(m_lockerPath).c_str(), error));
        EXPECT_NE(writer.Submit(CardLockerWrite(17, found.Flags, 1, 5)), 0u);
        EXPECT_TRUE(writer.Finish(5000).empty());
    }
    KeyTable keys;
    db.LoadKeyTable(keys, error);
    std::vector<uint8_t> logo;
    db.ReadLogo(logo, error);
    // An index that could order a sheet's boxes otherwise: the statement of each sheet.
    const size_t station = g_statements.size();
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("CREATE INDEX BySheetAndCaption ON Boxes (SheetN, Caption);"));
    m_maker.Close();
    const size_t before = g_statements.size();
    const bool reopened = OpenAndLoad(db, error);
    const std::vector<std::string> perSheet(g_statements.begin() + before, g_statements.end());
    sqlite3_cancel_auto_extension(hook);
    ASSERT_TRUE(opened) << U8(error.c_str());
    ASSERT_TRUE(reopened) << U8(error.c_str());
    EXPECT_EQ(perSheet, (std::vector<std::string>{
                            "CREATE TABLE IF NOT EXISTS CardsTapes (IdCardsTapes INTEGER PRIMARY "
                            "KEY AUTOINCREMENT, UsersCardsId INT NOT NULL, EventCode INT NOT "
                            "NULL, dtEvent CHAR(20), Operator INT, Param CHAR(64));",
                            "BEGIN;",
                            "SELECT * FROM CommonData;",
                            "SELECT * FROM Sheets ORDER BY SheetOrder;",
                            "SELECT * FROM Boxes WHERE SheetN=7;",
                            "SELECT * FROM Boxes WHERE SheetN=-3;",
                            "COMMIT;",
                        }));
    g_statements.resize(station);
    EXPECT_EQ(states, std::vector<WriteState>{WriteState::Saved});

    EXPECT_EQ(g_statements,
              (std::vector<std::string>{
                  "CREATE TABLE IF NOT EXISTS CardsTapes (IdCardsTapes INTEGER PRIMARY KEY "
                  "AUTOINCREMENT, UsersCardsId INT NOT NULL, EventCode INT NOT NULL, dtEvent "
                  "CHAR(20), Operator INT, Param CHAR(64));",
                  // the start-up load: one read transaction, so the map is one state of the file
                  "BEGIN;",
                  "SELECT * FROM CommonData;",
                  "SELECT * FROM Sheets ORDER BY SheetOrder;",
                  "SELECT *, SheetN FROM Boxes;",
                  "COMMIT;",
                  // the desks' order record beside the file, made on a connection of its own
                  // and attached to the writer's
                  "CREATE TABLE IF NOT EXISTS LastDeskWrites (Locker INTEGER PRIMARY KEY, "
                  "StatusAt INTEGER, StatusDesk TEXT NOT NULL DEFAULT '', BatteryAt INTEGER, "
                  "Status INTEGER NOT NULL, Flags INTEGER NOT NULL);",
                  "ATTACH DATABASE ?1 AS desks;",
                  // the writer's own connection: the row as it was at the card, then one short
                  // transaction that reads it and the record again and updates both
                  "SELECT Status, Flags FROM Boxes WHERE N = ?1;",
                  "BEGIN IMMEDIATE;",
                  "SELECT Status, Flags FROM Boxes WHERE N = ?1;",
                  "SELECT StatusAt, StatusDesk, BatteryAt, Status, Flags FROM "
                  "desks.LastDeskWrites WHERE Locker = ?1;",
                  "UPDATE Boxes SET Status = 2, Flags = 53 WHERE N = 17;",
                  "INSERT OR REPLACE INTO desks.LastDeskWrites (Locker, StatusAt, StatusDesk, "
                  "BatteryAt, Status, Flags) VALUES (?1, ?2, ?3, ?4, ?5, ?6);",
                  "COMMIT;",
                  "SELECT * FROM Crypt;",
                  // the logo is measured before it is read; with no row nothing is read
                  "SELECT typeof(\"Picture\"), CASE WHEN typeof(\"Picture\") = 'blob' THEN "
                  "length(\"Picture\") END, CASE WHEN typeof(\"Picture\") = 'blob' AND "
                  "length(\"Picture\") <= ?1 THEN \"Picture\" WHEN typeof(\"Picture\") IN "
                  "('integer', 'real') THEN \"Picture\" END, rowid FROM Logo LIMIT 1;",
              }));
}
