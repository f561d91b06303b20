// The open sequence: journal table, map size, sheets in order, boxes per sheet, failures.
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

// One pass routes every row to the sheets it names, as a query per sheet ("SheetN=id") finds
// them: rows of sheets interleaved, a sheet id listed twice, an id written as text that the
// column made a number, and values no sheet id equals (a fraction, text, NULL, an unknown id).
TEST_F(DbTest, EachRowGoesToTheSheetsItsSheetNNames) {
    Make({.sheets = false});
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    ASSERT_TRUE(m_maker.Exec("CREATE TABLE S (id INTEGER, name TEXT, SheetOrder INTEGER);"
                             "INSERT INTO S VALUES (7, 'a', 1), (9, 'b', 2), (9, 'c', 3), "
                             "(-3, 'd', 4), (12, 'e', 5);"
                             "CREATE VIEW Sheets AS SELECT * FROM S;"));
    ASSERT_TRUE(m_maker.AddBox(MakeBox(1, 7, 0, 0, 10, 10)));
    ASSERT_TRUE(m_maker.AddBox(MakeBox(2, 9, 0, 0, 10, 10)));
    ASSERT_TRUE(m_maker.AddBox(MakeBox(3, 7, 0, 0, 10, 10)));
    ASSERT_TRUE(m_maker.Exec("INSERT INTO Boxes (N, SheetN) VALUES (4, 7.0), (5, 7.5), (6, '7'), "
                             "(7, 'x7'), (8, NULL), (9, 9), (10, 13), (11, -3), (12, x'07');"));

    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    const std::vector<Sheet>& sheets = db.Sheets();
    ASSERT_EQ(sheets.size(), 5u);
    for (const Sheet& sheet : sheets) {
        std::string loaded;
        for (const Box& box : sheet.boxes)
            loaded += (loaded.empty() ? "" : ",") + std::to_string(box.N);
        // What the statement per sheet returns, on a connection of its own.
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(m_lockerPath.c_str(), &file), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT N FROM Boxes WHERE SheetN=" + std::to_string(sheet.info.id);
        ASSERT_EQ(sqlite3_prepare_v2(file, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        std::string queried;
        while (sqlite3_step(st) == SQLITE_ROW)
            queried += (queried.empty() ? "" : ",") + std::to_string(sqlite3_column_int(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(file);
        EXPECT_EQ(loaded, queried) << "sheet " << sheet.info.id;
    }
    EXPECT_EQ(sheets[0].boxes.size(), 4u); // 1, 3, 4, 6
    EXPECT_EQ(sheets[1].boxes.size(), 2u); // 2, 9, and the same for the second 9
    EXPECT_EQ(sheets[2].boxes.size(), 2u);
    EXPECT_EQ(sheets[3].boxes.size(), 1u);
    EXPECT_EQ(sheets[4].boxes.size(), 0u);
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
    EXPECT_EQ(U8(sheets[0].name), std::string(63, 'S'));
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

TEST_F(DbTest, OpenSequenceFailsWithTheLibraryMessage) {
    struct Case {
        const char* name;
        Layout layout;
        bool commonRow;
        const char* message;
    } cases[] = {
        {"empty CommonData", {}, false, "no more rows available"},
        {"no CommonData", {.commonData = false}, false, "no such table: CommonData"},
        {"no Sheets", {.sheets = false}, true, "no such table: Sheets"},
        {"no Boxes", {.boxes = false}, true, "no such table: Boxes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_lockerPath);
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
        EXPECT_EQ(U8(error.c_str()), c.message);
    }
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
    EXPECT_EQ(U8(error.c_str()), "unable to open database file");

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
    EXPECT_EQ(U8(error.c_str()), "no such table: Logo");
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
                                         "NULL, 0, NULL, NULL, CASE WHEN N = 3 THEN ") +
                             overflow + " ELSE 1 END, SheetN FROM B;"));
    ASSERT_TRUE(m_maker.Exec("CREATE VIEW Sheets AS SELECT * FROM S;"));

    CLockerDb db;
    std::u16string error;
    EXPECT_FALSE(OpenAndLoad(db, error));
    EXPECT_EQ(U8(error.c_str()), "integer overflow");
    EXPECT_EQ(db.BoxCount(1), 2);
    EXPECT_EQ(db.BoxCount(2), 0); // not reached

    ASSERT_TRUE(m_maker.Exec(std::string("DROP VIEW Sheets; CREATE VIEW Sheets AS SELECT CASE "
                                         "WHEN id = 3 THEN ") +
                             overflow + " ELSE id END, name, SheetOrder FROM S;"));
    EXPECT_FALSE(OpenAndLoad(db, error));
    EXPECT_EQ(U8(error.c_str()), "integer overflow");
    std::vector<SheetInfo> sheets;
    EXPECT_EQ(db.ListSheets(sheets), 2);
}

namespace {
// Every statement that a connection of this process starts, as the library received it.
std::vector<std::string> g_statements;

int RecordStatement(unsigned, void*, void* stmt, void*) {
    g_statements.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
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
    sqlite3_cancel_auto_extension(hook);
    ASSERT_TRUE(opened) << U8(error.c_str());
    EXPECT_EQ(states, std::vector<WriteState>{WriteState::Saved});

    EXPECT_EQ(g_statements,
              (std::vector<std::string>{
                  "CREATE TABLE IF NOT EXISTS CardsTapes (IdCardsTapes INTEGER PRIMARY KEY "
                  "AUTOINCREMENT, UsersCardsId INT NOT NULL, EventCode INT NOT NULL, dtEvent "
                  "CHAR(20), Operator INT, Param CHAR(64));",
                  "SELECT * FROM CommonData;",
                  "SELECT * FROM Sheets ORDER BY SheetOrder;",
                  "SELECT *, SheetN FROM Boxes;",
                  // the writer's own connection: one short transaction round the update
                  "BEGIN IMMEDIATE;",
                  "UPDATE Boxes SET Status = 2, Flags = 53 WHERE N = 17;",
                  "COMMIT;",
                  "SELECT * FROM Crypt;",
                  // the logo is measured before it is read; with no row nothing is read
                  "SELECT length(\"Picture\") FROM Logo LIMIT 1;",
              }));
}
