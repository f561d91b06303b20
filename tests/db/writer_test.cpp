// The write-back: a locker's Status and Flags, written by the writer's own thread, never lost
// while another program holds the file, never written twice, never into another locker's row.
#include "db_fixture.h"
#include "tests/support/outcome_log.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include "tests/support/lock_holder.h"
#endif

using namespace std::chrono_literals;

TEST(CardLockerWrite, StatusFromTheOccupiedCountAndBatteryBitsOverTheFlags) {
    struct Case {
        int flags, occupied, battery;
        int wantFlags, wantStatus;
    } cases[] = {
        {0x00, 3, 0, 0x00, 2},    {0x00, 0, 5, 0x05, 1},
        {0x05, 1, 0, 0x05, 2},    // a zero battery state never clears the bits
        {0x00, 0, 0x12, 0x02, 1}, // only bits 0-3 are taken
        {0x32, 0, 5, 0x35, 1},    // bits 4 and up stay as they were read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 10000 + c.occupied * 100 + c.battery);
        const LockerWrite w = CardLockerWrite(17, c.flags, c.occupied, c.battery);
        EXPECT_EQ(w.locker, 17);
        EXPECT_EQ(w.Flags, c.wantFlags);
        EXPECT_EQ(w.Status, c.wantStatus);
    }
}

class WriterTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        Make();
        ASSERT_TRUE(m_maker.SetMapSize(800, 600));
        ASSERT_TRUE(m_maker.AddSheet({1, "Первый", 1}));
        AddBox(5, 0x00, 0);
        AddBox(17, 0x30, 16);
        // Every row the station writes is logged by the file itself, so a second write of
        // the same state shows.
        ASSERT_TRUE(
            m_maker.Exec("CREATE TABLE WriteLog (N INT, Status INT, Flags INT);"
                         "CREATE TRIGGER LogWrite AFTER UPDATE ON Boxes BEGIN "
                         "INSERT INTO WriteLog VALUES (new.N, new.Status, new.Flags); END;"));
        m_maker.Close();
        m_writer.AddListener(&m_log);
    }
    void AddBox(int n, int flags, int status) {
        lockerdb::BoxRow box;
        box.N = n;
        box.caption = "A-" + std::to_string(n);
        box.flags = flags;
        box.status = status;
        box.sheet = 1;
        ASSERT_TRUE(m_maker.AddBox(box));
    }
    void OpenWriter() {
        std::u16string error;
        ASSERT_TRUE(m_writer.Open(Utf8ToUtf16(m_lockerPath).c_str(), error)) << U8(error.c_str());
    }
    int Writes(int n) {
        return QueryInt("SELECT count(*) FROM WriteLog WHERE N = " + std::to_string(n) + ";");
    }

    OutcomeLog m_log;
    CLockerWriter m_writer;
};

TEST_F(WriterTest, WritesTheRowOnceAndReportsItSaved) {
    OpenWriter();
    const uint64_t request = m_writer.Submit({5, 2, 0x03});
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(m_log.WaitFor(request, WriteState::Saved));
    EXPECT_EQ(m_log.StatesOf(request), std::vector<WriteState>{WriteState::Saved});
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 5;"), 2);
    EXPECT_EQ(QueryInt("SELECT Flags FROM Boxes WHERE N = 5;"), 3);
    EXPECT_EQ(Writes(5), 1);
    EXPECT_EQ(Writes(17), 0);
    EXPECT_TRUE(m_writer.PendingLockers().empty());
    EXPECT_TRUE(m_target.Take().empty()); // the writer reports to its listeners, nothing else
}

// The management program removed the locker, or entered its number a second time, after the
// station loaded the map: nothing is written, no other row changes, and the reason is told.
TEST_F(WriterTest, ALockerGoneOrEnteredTwiceMeanwhileWritesNothing) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("DELETE FROM Boxes WHERE N = 5;"
                             "INSERT INTO Boxes SELECT * FROM Boxes WHERE N = 17;"));
    m_maker.Close();
    OpenWriter();
    const uint64_t gone = m_writer.Submit({5, 2, 0});
    const uint64_t twice = m_writer.Submit({17, 1, 0x31});
    ASSERT_TRUE(m_log.WaitFor(gone, WriteState::Failed));
    ASSERT_TRUE(m_log.WaitFor(twice, WriteState::Failed));
    EXPECT_EQ(U8(m_log.Of(gone).back().reason.c_str()), "шкафчика 5 больше нет в базе");
    EXPECT_EQ(U8(m_log.Of(twice).back().reason.c_str()),
              "шкафчик 17 есть в базе несколько раз (2)");
    EXPECT_EQ(QueryInt("SELECT count(*) FROM WriteLog;"), 0);
    EXPECT_EQ(QueryInt("SELECT sum(Flags) FROM Boxes WHERE N = 17;"), 0x60);
}

// A write the file refuses for good fails at once with the database's own words.
TEST_F(WriterTest, AWriteTheFileRefusesFailsWithTheDatabasesReason) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("CREATE TRIGGER Refuse BEFORE UPDATE ON Boxes BEGIN "
                             "SELECT RAISE(ABORT, 'locker 5 is kept by the office'); END;"));
    m_maker.Close();
    OpenWriter();
    const uint64_t request = m_writer.Submit({5, 2, 0});
    ASSERT_TRUE(m_log.WaitFor(request, WriteState::Failed));
    EXPECT_EQ(m_log.StatesOf(request), std::vector<WriteState>{WriteState::Failed});
    EXPECT_EQ(U8(m_log.Of(request).back().reason.c_str()), "locker 5 is kept by the office");
    EXPECT_TRUE(m_writer.PendingLockers().empty());
}

#ifndef _WIN32
TEST_F(WriterTest, AReadOnlyFileFailsWithTheDatabasesReason) {
    // Root writes through a file mode; an immutable file it cannot.
    const bool root = geteuid() == 0;
    const std::string pin = "chattr +i '" + m_lockerPath + "' 2>/dev/null";
    if (root ? std::system(pin.c_str()) != 0 : chmod(m_lockerPath.c_str(), 0444) != 0)
        GTEST_SKIP() << "the file cannot be made read-only here";
    OpenWriter();
    const uint64_t request = m_writer.Submit({5, 2, 0});
    const bool failed = m_log.WaitFor(request, WriteState::Failed);
    if (root)
        std::system(("chattr -i '" + m_lockerPath + "'").c_str());
    ASSERT_TRUE(failed);
    EXPECT_EQ(U8(m_log.Of(request).back().reason.c_str()), "attempt to write a readonly database");
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 5;"), 0);
}

// Cards laid while another program holds the file: the writes wait, the newest state of each
// locker replaces an older one, and after the release each locker's row is written once.
struct LockCase {
    const char* mode;
    int holdMs;
};

class WriterUnderLock : public WriterTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(WriterUnderLock, EveryLockerLandsOnceWithItsLastStateAfterTheRelease) {
    OpenWriter();
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_lockerPath, GetParam().mode, GetParam().holdMs));
    const uint64_t first = m_writer.Submit({5, 2, 0x01});
    const uint64_t other = m_writer.Submit({17, 1, 0x30});
    ASSERT_TRUE(m_log.WaitFor(first, WriteState::Waiting));
    ASSERT_TRUE(m_log.WaitFor(other, WriteState::Waiting)); // the lock is the whole file's
    EXPECT_EQ(U8(m_log.Of(first).back().reason.c_str()), "database is locked");
    // The same locker's card laid again, then a third time, while the file is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().holdMs / 4));
    const uint64_t second = m_writer.Submit({5, 1, 0x01});
    const uint64_t last = m_writer.Submit({5, 2, 0x02});
    LockerWrite pending;
    ASSERT_TRUE(m_writer.Pending(5, pending));
    EXPECT_EQ(pending.Flags, 0x02);

    holder.WaitReleased();
    ASSERT_TRUE(m_log.WaitFor(last, WriteState::Saved));
    ASSERT_TRUE(m_log.WaitFor(other, WriteState::Saved));
    EXPECT_EQ(m_log.StatesOf(first).back(), WriteState::Replaced);
    EXPECT_EQ(m_log.StatesOf(second), std::vector<WriteState>{WriteState::Replaced});
    EXPECT_EQ(Writes(5), 1);
    EXPECT_EQ(Writes(17), 1);
    EXPECT_EQ(QueryInt("SELECT Status * 100 + Flags FROM WriteLog WHERE N = 5;"), 202);
    EXPECT_EQ(QueryInt("SELECT Status * 100 + Flags FROM Boxes WHERE N = 17;"), 148);
    EXPECT_TRUE(m_writer.PendingLockers().empty());
}

INSTANTIATE_TEST_SUITE_P(Locks, WriterUnderLock,
                         ::testing::Values(LockCase{"exclusive", 500}, LockCase{"immediate", 500},
                                           LockCase{"select", 500}, LockCase{"exclusive", 6000},
                                           LockCase{"immediate", 6000}, LockCase{"select", 6000},
                                           LockCase{"exclusive", 30000},
                                           LockCase{"immediate", 30000}, LockCase{"select", 30000}),
                         [](const auto& info) {
                             return std::string(info.param.mode) + "_" +
                                    std::to_string(info.param.holdMs) + "ms";
                         });

// The program ends while the file is held: a short grace, then the lockers not saved are named.
TEST_F(WriterTest, FinishNamesTheLockersNotSavedWithinTheGrace) {
    OpenWriter();
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_lockerPath, "exclusive", 3000));
    const uint64_t request = m_writer.Submit({17, 2, 0x30});
    ASSERT_NE(m_writer.Submit({5, 2, 0}), 0u);
    EXPECT_EQ(m_writer.Finish(300), (std::vector<int32_t>{5, 17}));
    EXPECT_EQ(m_log.StatesOf(request).back(), WriteState::Failed);
    EXPECT_EQ(m_writer.Submit({5, 1, 0}), 0u); // nothing is taken any more
    holder.WaitReleased();
    EXPECT_EQ(QueryInt("SELECT count(*) FROM WriteLog;"), 0);
}

// The grace is used: a lock let go within it still lets the write land before the end.
TEST_F(WriterTest, FinishWaitsForAWriteThatLandsWithinTheGrace) {
    OpenWriter();
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_lockerPath, "immediate", 300));
    const uint64_t request = m_writer.Submit({5, 2, 0});
    EXPECT_TRUE(m_writer.Finish(CLockerWriter::kShutdownGraceMs).empty());
    EXPECT_EQ(m_log.StatesOf(request).back(), WriteState::Saved);
    EXPECT_EQ(Writes(5), 1);
}
#endif

// A number on two rows is found when the map is loaded: the card host then asks no write.
TEST_F(WriterTest, ALockerNumberOnTwoRowsIsFoundAtLoad) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.AddSheet({2, "Второй", 2}));
    lockerdb::BoxRow again;
    again.N = 17;
    again.sheet = 2;
    ASSERT_TRUE(m_maker.AddBox(again));
    m_maker.Close();
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    EXPECT_EQ(db.DuplicateLockers(), std::vector<int32_t>{17});
    Box first;
    EXPECT_EQ(db.FindLocker(17, first), 2);
    EXPECT_EQ(first.Flags, 0x30); // the first in sheet order
    EXPECT_EQ(db.FindLocker(5, first), 1);
    EXPECT_EQ(db.FindLocker(99, first), 0);
}
