// The demo database as the station reads it.
#include "db_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

TEST_F(DbTest, DemoDatabaseHoldsWhatTheDeskShows) {
    std::string error;
    ASSERT_TRUE(lockerdb::WriteDemoDatabase(m_lockerPath, error)) << error;
    CLockerDb db;
    std::u16string error16;
    ASSERT_TRUE(OpenAndLoad(db, error16)) << U8(error16.c_str());
    EXPECT_GE(db.MapWidth(), 800);
    EXPECT_GE(db.MapHeight(), 600);

    std::vector<SheetInfo> sheets;
    ASSERT_EQ(db.ListSheets(sheets), 3);
    EXPECT_EQ(sheets[0].order, 1);
    EXPECT_EQ(sheets[1].order, 2);
    EXPECT_EQ(sheets[2].order, 3);
    EXPECT_EQ(U8(sheets[0].name), "Женская раздевалка");

    std::set<int> statuses;
    int boxes = 0, lowBattery = 0;
    bool has17 = false;
    for (const Sheet& sheet : db.Sheets())
        for (const Box& box : sheet.boxes) {
            ++boxes;
            statuses.insert(box.Status);
            lowBattery += (box.Flags & 0xF) != 0;
            has17 |= box.N == 17 && U8(box.Caption) == "17";
            EXPECT_LT(box.left, box.right);
            EXPECT_LE(box.right, db.MapWidth());
            EXPECT_LE(box.bottom, db.MapHeight());
        }
    EXPECT_EQ(boxes, 60);
    EXPECT_EQ(statuses, (std::set<int>{0, 1, 2, 16, 32}));
    EXPECT_GT(lowBattery, 0);
    EXPECT_TRUE(has17);

    KeyTable keys;
    EXPECT_TRUE(db.LoadKeyTable(keys, error16));
    EXPECT_EQ(std::memcmp(keys.key, lockerdb::kDemoKeys, sizeof keys.key), 0);

    std::vector<uint8_t> logo;
    ASSERT_EQ(db.ReadLogo(logo, error16), 1);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(logo.size(), sizeof signature);
    EXPECT_EQ(std::memcmp(logo.data(), signature, sizeof signature), 0);
}

TEST_F(DbTest, LargeDatabaseSpreadsTheLockers) {
    std::string error;
    ASSERT_TRUE(lockerdb::WriteLargeDatabase(m_lockerPath, 1000, 7, error)) << error;
    CLockerDb db;
    std::u16string error16;
    ASSERT_TRUE(OpenAndLoad(db, error16)) << U8(error16.c_str());
    std::vector<SheetInfo> sheets;
    ASSERT_EQ(db.ListSheets(sheets), 7);
    int boxes = 0;
    for (const SheetInfo& sheet : sheets) {
        boxes += db.BoxCount(sheet.id);
        Box last;
        ASSERT_TRUE(db.BoxAt(sheet.id, db.BoxCount(sheet.id) - 1, last));
        EXPECT_LE(last.right, db.MapWidth());
        EXPECT_LE(last.bottom, db.MapHeight());
    }
    EXPECT_EQ(boxes, 1000);
}
