// The card keys of table Crypt: fill, last row in force, failures.
#include "db_fixture.h"

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using lockerdb::Text;

namespace {

std::array<Text, 7> KeyRow(uint8_t base) {
    std::array<Text, 7> row;
    for (int k = 0; k < 7; ++k) {
        uint8_t key[8];
        for (int j = 0; j < 8; ++j)
            key[j] = static_cast<uint8_t>(base + 16 * k + j);
        row[static_cast<size_t>(k)] = lockerdb::FormatKeyText(key);
    }
    return row;
}

void ExpectFill(const KeyTable& keys, uint8_t filler) {
    for (int k = 0; k < 7; ++k)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(keys.key[k][j], k < 4 ? filler : 0) << k << "," << j;
}

} // namespace

TEST_F(DbTest, KeyTableKeepsItsFillWithoutRowsAndTakesTheLastRow) {
    Make();
    CLockerDb db;
    db.SetKeyFiller(0xA7);
    std::u16string error;
    ASSERT_TRUE(db.OpenLockerDatabase(Utf8ToUtf16(m_lockerPath).c_str(), error));

    KeyTable keys;
    EXPECT_TRUE(db.LoadKeyTable(keys, error));
    ExpectFill(keys, 0xA7);

    ASSERT_TRUE(m_maker.AddKeys(KeyRow(0x00)));
    ASSERT_TRUE(m_maker.AddKeys(KeyRow(0x01)));
    std::array<Text, 7> last = KeyRow(0x02);
    last[5] = std::nullopt; // a NULL key reads as zeros
    last[6] = "12 34";      // a short one keeps what it has
    ASSERT_TRUE(m_maker.AddKeys(last));
    EXPECT_TRUE(db.LoadKeyTable(keys, error));
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(keys.key[k][j], 0x02 + 16 * k + j) << k << "," << j;
    EXPECT_EQ(keys.key[5][0], 0);
    EXPECT_EQ(keys.key[6][0], 0x12);
    EXPECT_EQ(keys.key[6][1], 0x34);
    EXPECT_EQ(keys.key[6][2], 0);

    // Nothing is cached: without the table the read fails and the keys are the fill again.
    ASSERT_TRUE(m_maker.Exec("DROP TABLE Crypt;"));
    EXPECT_FALSE(db.LoadKeyTable(keys, error));
    EXPECT_TRUE(U8(error.c_str()).ends_with("(no such table: Crypt)")) << U8(error.c_str());
    ExpectFill(keys, 0xA7);
}

// A row that fails while read: true when a row was read before it, with the message.
TEST_F(DbTest, KeyTableRowFailure) {
    Make({.crypt = false});
    ASSERT_TRUE(m_maker.Exec("CREATE TABLE K (id INTEGER PRIMARY KEY, k TEXT);"
                             "INSERT INTO K VALUES (1, '11 22 33 44 55 66 77 88'), (2, '');"
                             "CREATE VIEW Crypt AS SELECT id, CASE WHEN id = 2 THEN "
                             "abs(-9223372036854775807 - 1) ELSE k END, k, k, k, k, k, k FROM K;"));
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(db.OpenLockerDatabase(Utf8ToUtf16(m_lockerPath).c_str(), error));
    KeyTable keys;
    EXPECT_TRUE(db.LoadKeyTable(keys, error));
    EXPECT_TRUE(U8(error.c_str()).ends_with("(integer overflow)")) << U8(error.c_str());
    EXPECT_EQ(keys.key[6][7], 0x88);

    error.clear();
    ASSERT_TRUE(m_maker.Exec("DELETE FROM K WHERE id = 1;"));
    EXPECT_FALSE(db.LoadKeyTable(keys, error));
    EXPECT_TRUE(U8(error.c_str()).ends_with("(integer overflow)")) << U8(error.c_str());
    ExpectFill(keys, 0xFF);
}

// A library that does not serialize its connections is refused: two threads share one.
TEST_F(DbTest, RefusesALibraryThatIsNotSerialized) {
    Make();
    m_maker.Close();
    std::u16string path = Utf8ToUtf16(m_lockerPath), error;
    {
        CLockerDb db; // the library has been set up by now
        ASSERT_TRUE(db.OpenLockerDatabase(path.c_str(), error)) << U8(error.c_str());
    }
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MULTITHREAD), SQLITE_OK);
    {
        CLockerDb db;
        EXPECT_FALSE(db.OpenLockerDatabase(path.c_str(), error));
        EXPECT_NE(U8(error.c_str()).find("потоков"), std::string::npos) << U8(error.c_str());
    }
    ASSERT_EQ(sqlite3_shutdown(), SQLITE_OK);
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_SERIALIZED), SQLITE_OK);
}

// The polling thread reads the keys while the writer's thread writes the boxes.
TEST_F(DbTest, KeysAreReadWhileBoxesAreWritten) {
    Make();
    ASSERT_TRUE(m_maker.SetMapSize(800, 600));
    ASSERT_TRUE(m_maker.AddSheet({1, "Лист", 1}));
    lockerdb::BoxRow box;
    box.N = 17;
    box.sheet = 1;
    ASSERT_TRUE(m_maker.AddBox(box));
    ASSERT_TRUE(m_maker.AddKeys(KeyRow(0x10)));
    m_maker.Close();
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());

    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread poller([&] {
        KeyTable keys;
        std::u16string pollError;
        while (!stop.load()) {
            if (!db.LoadKeyTable(keys, pollError) || keys.key[3][0] != 0x40)
                ++badReads;
        }
    });
    CLockerWriter writer;
    ASSERT_TRUE(writer.Open(Utf8ToUtf16(m_lockerPath).c_str(), error));
    for (int i = 0; i < 200; ++i) {
        EXPECT_NE(writer.Submit(CardLockerWrite(17, 0, i & 1, i & 3)), 0u);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(writer.Finish(10000).empty());
    stop.store(true);
    poller.join();
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 17;"), 2); // the last card: 199
    EXPECT_EQ(badReads.load(), 0);
}
