// The one write-back: a locker's Status and Flags after a card check.
#include "common/commands.h"
#include "db_fixture.h"

#include <chrono>
#include <thread>

class UpdateTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        Make();
        ASSERT_TRUE(m_maker.SetMapSize(800, 600));
        ASSERT_TRUE(m_maker.AddSheet({1, "Первый", 2}));
        ASSERT_TRUE(m_maker.AddSheet({2, "Второй", 1}));
        AddBox(5, 1, 0x00, 0);
        AddBox(17, 1, 0x00, 16);
        AddBox(17, 2, 0x32, 0); // a second locker 17, on the sheet listed first
        m_maker.Close();
        std::u16string error;
        ASSERT_TRUE(OpenAndLoad(m_db, error)) << U8(error.c_str());
        m_target.Take();
    }
    void AddBox(int n, int sheet, int flags, int status) {
        lockerdb::BoxRow box;
        box.N = n;
        box.caption = "A-" + std::to_string(n);
        box.flags = flags;
        box.status = status;
        box.sheet = sheet;
        ASSERT_TRUE(m_maker.AddBox(box));
    }

    CLockerDb m_db;
};

TEST_F(UpdateTest, SetsStatusAndBatteryBitsInMemoryAndInTheFile) {
    struct Case {
        int occupied, battery;
        int flags, status; // of locker 5 afterwards; it starts with Flags 0
    } cases[] = {
        {3, 0, 0x00, 2},
        {0, 5, 0x05, 1},
        {1, 0, 0x05, 2},    // a zero battery state never clears the bits
        {0, 0x12, 0x02, 1}, // only bits 0-3 are taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.occupied * 100 + c.battery);
        Box out;
        EXPECT_TRUE(m_db.UpdateBoxFromCard(5, c.occupied, c.battery, out));
        EXPECT_EQ(out.N, 5);
        EXPECT_EQ(U8(out.Caption), "A-5");
        EXPECT_EQ(out.Flags, c.flags);
        EXPECT_EQ(out.Status, c.status);
        Box model;
        ASSERT_TRUE(m_db.BoxAt(1, 0, model));
        EXPECT_EQ(model.Flags, c.flags);
        EXPECT_EQ(model.Status, c.status);
        EXPECT_EQ(QueryInt("SELECT Flags FROM Boxes WHERE N = 5;"), c.flags);
        EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 5;"), c.status);
        EXPECT_EQ(m_target.Take(), std::vector<int>{ID_REFRESH_PAGE});
    }
}

TEST_F(UpdateTest, KeepsTheHighFlagBitsOfTheFirstLockerWithTheNumber) {
    Box out;
    EXPECT_TRUE(m_db.UpdateBoxFromCard(17, 0, 5, out));
    EXPECT_EQ(out.Flags, 0x35);
    EXPECT_EQ(out.Status, 1);
    Box other;
    ASSERT_TRUE(m_db.BoxAt(2, 0, other)); // sheet 2 is listed first: its locker 17 is taken
    EXPECT_EQ(other.Flags, 0x35);
    ASSERT_TRUE(m_db.BoxAt(1, 1, other));
    EXPECT_EQ(other.Flags, 0x00);
}

TEST_F(UpdateTest, UnknownLockerRunsNoStatementButStillRefreshes) {
    int sumBefore = QueryInt("SELECT sum(Status) + sum(Flags) FROM Boxes;");
    Box out;
    out.N = 42;
    EXPECT_FALSE(m_db.UpdateBoxFromCard(99, 1, 1, out));
    EXPECT_EQ(out.N, 0);
    EXPECT_EQ(m_target.Take(), std::vector<int>{ID_REFRESH_PAGE});
    EXPECT_EQ(QueryInt("SELECT sum(Status) + sum(Flags) FROM Boxes;"), sumBefore);
}

// The management program removed the locker meanwhile: nothing was written, so no success.
TEST_F(UpdateTest, LockerRemovedFromTheFileIsAFailure) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("DELETE FROM Boxes WHERE N = 5;"));
    Box out;
    EXPECT_FALSE(m_db.UpdateBoxFromCard(5, 1, 0, out));
    EXPECT_EQ(out.Status, 2); // the in-memory change stays
    EXPECT_EQ(m_target.Take(), std::vector<int>{ID_REFRESH_PAGE});
}

// The management program holds its write lock for a moment: the update waits for it.
TEST_F(UpdateTest, WaitsForAnotherProgramsLock) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("BEGIN EXCLUSIVE; UPDATE Boxes SET Caption = 'x' WHERE N = 17;"));
    std::thread other([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_maker.Exec("COMMIT;");
    });
    Box out;
    bool written = m_db.UpdateBoxFromCard(5, 1, 0, out);
    other.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 5;"), 2);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM Boxes WHERE Caption = 'x';"), 2);
}
