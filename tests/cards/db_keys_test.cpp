// The master test with the card keys read from a real locker database.
#include "cards/card_classify.h"
#include "cards/operator_list.h"
#include "common/text.h"
#include "db/key_table_reader.h"
#include "db/locker_db.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class KeysFromDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = MakeTempDir("kv-cards-db").string();
        ASSERT_FALSE(m_dir.empty());
        m_path = m_dir + "/locks.db";
    }
    void TearDown() override { RemoveTempDir(m_dir); }

    // A database whose Crypt holds `rows`; the database's connection is kept open.
    void Open(const std::vector<std::array<lockerdb::Text, 7>>& rows) {
        {
            lockerdb::LockerDbMaker maker;
            ASSERT_TRUE(maker.Create(m_path)) << maker.Error();
            ASSERT_TRUE(maker.SetMapSize(800, 600)) << maker.Error();
            for (const auto& row : rows)
                ASSERT_TRUE(maker.AddKeys(row)) << maker.Error();
        }
        std::u16string error;
        ASSERT_TRUE(db.OpenLockerDatabase(Utf8ToUtf16(m_path).c_str(), error));
    }

    // The type of a card with data whose key bytes 8-15 are `key`.
    int TypeOf(const uint8_t key[8], std::u16string* message = nullptr) {
        std::vector<uint8_t> reply{0x02, 0xAA, 0x02};
        for (int i = 0; i < 32; ++i)
            reply.push_back(static_cast<uint8_t>(i < 8 || i >= 16 ? 0x30 + i : key[i - 8]));
        reply.push_back(0x00);
        reply.push_back(0xC0);
        CardRecord record;
        char16_t text[kCardMessageSize] = u"untouched";
        ClassifyCardReply(reply.data(), static_cast<int>(reply.size()), &db, COperatorList{},
                          record, text);
        if (message)
            *message = text;
        return record.type;
    }

    CLockerDb db;
    std::string m_dir, m_path;
};

TEST_F(KeysFromDatabase, MasterOnTheFirstFiveBytesOfKeyThree) {
    std::array<lockerdb::Text, 7> row;
    for (int k = 0; k < 7; ++k)
        row[k] = lockerdb::FormatKeyText(lockerdb::kDemoKeys[k]);
    Open({row});
    uint8_t key[8];
    std::memcpy(key, lockerdb::kDemoKeys[3], 8);
    key[5] ^= 0xFF;
    key[6] ^= 0xFF;
    key[7] ^= 0xFF;
    EXPECT_EQ(TypeOf(key), CARD_MASTER);
    key[4] ^= 0x01;
    EXPECT_EQ(TypeOf(key), CARD_CLIENT);
    EXPECT_EQ(TypeOf(lockerdb::kDemoKeys[2]), CARD_CLIENT);
}

TEST_F(KeysFromDatabase, EmptyCryptLeavesTheFillerKey) {
    Open({});
    db.SetKeyFiller(0x5C);
    const uint8_t filler[8] = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x00, 0x01, 0x02};
    std::u16string message;
    EXPECT_EQ(TypeOf(filler, &message), CARD_MASTER);
    EXPECT_EQ(message, u"untouched");
    const uint8_t zero[8] = {};
    EXPECT_EQ(TypeOf(zero), CARD_CLIENT);
}

// No table could be read: the card is not taken for a client card, and the database's
// message goes into the link's message.
TEST_F(KeysFromDatabase, MissingCryptMakesTheCardUnknownWithTheError) {
    Open({});
    lockerdb::LockerDbMaker dropper;
    // Another connection drops the table under the open one.
    ASSERT_TRUE(dropper.Create(m_path));
    ASSERT_TRUE(dropper.Exec("DROP TABLE Crypt"));
    dropper.Close();
    db.SetKeyFiller(0x5C);
    const uint8_t filler[8] = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};
    std::u16string message;
    EXPECT_EQ(TypeOf(filler, &message), CARD_UNKNOWN);
    EXPECT_NE(message.find(u"Crypt"), std::u16string::npos) << Utf16ToUtf8(message);
}

// A read that fails after some rows hands out the rows read, and its message still reaches
// the link's message text.
TEST_F(KeysFromDatabase, ARowThatCannotBeReadKeepsTheMessage) {
    std::array<lockerdb::Text, 7> row;
    for (int k = 0; k < 7; ++k)
        row[k] = lockerdb::FormatKeyText(lockerdb::kDemoKeys[k]);
    Open({row, row});
    {
        lockerdb::LockerDbMaker changer;
        ASSERT_TRUE(changer.Create(m_path));
        // The second row's read fails: a view whose value overflows on that row.
        ASSERT_TRUE(changer.Exec("ALTER TABLE Crypt RENAME TO CryptRows;"
                                 "CREATE VIEW Crypt AS SELECT * FROM CryptRows WHERE "
                                 "CASE WHEN rowid = 2 THEN abs(-9223372036854775807 - 1) "
                                 "ELSE 1 END;"));
    }
    std::u16string message;
    EXPECT_EQ(TypeOf(lockerdb::kDemoKeys[3], &message), CARD_MASTER);
    EXPECT_TRUE(Utf16ToUtf8(message).ends_with("(integer overflow)")) << Utf16ToUtf8(message);
}

// The station's own key reader: a locked file leaves the last table read in force, and a file
// never read gives no table, so the master card is never a client card.
TEST_F(KeysFromDatabase, TheStationsReaderKeepsTheLastTableWhileTheFileCannotBeRead) {
    std::array<lockerdb::Text, 7> row;
    for (int k = 0; k < 7; ++k)
        row[k] = lockerdb::FormatKeyText(lockerdb::kDemoKeys[k]);
    Open({row});
    CKeyTableReader reader;
    std::u16string error;
    ASSERT_TRUE(reader.Open(Utf8ToUtf16(m_path).c_str(), error));
    lockerdb::LockerDbMaker locker;
    ASSERT_TRUE(locker.Create(m_path));

    ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE;"));
    KeyTable keys;
    EXPECT_FALSE(reader.LoadKeyTable(keys, error)); // never read: no table
    EXPECT_TRUE(Utf16ToUtf8(error).ends_with("(database is locked)")) << Utf16ToUtf8(error);
    ASSERT_TRUE(locker.Exec("COMMIT;"));

    error.clear();
    ASSERT_TRUE(reader.LoadKeyTable(keys, error));
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE;"));
    KeyTable last;
    EXPECT_TRUE(reader.LoadKeyTable(last, error));
    EXPECT_TRUE(Utf16ToUtf8(error).ends_with("(database is locked)")) << Utf16ToUtf8(error);
    EXPECT_EQ(std::memcmp(last.key, keys.key, sizeof keys.key), 0);
    EXPECT_EQ(std::memcmp(last.key[3], lockerdb::kDemoKeys[3], 8), 0);
    ASSERT_TRUE(locker.Exec("COMMIT;"));
}

} // namespace
