// The polling thread and the writer while a second program holds the locker file: the polls
// go on, a master card stays a master card, client cards' writes land after the release.
#include "cards/card_box_state.h"
#include "db/key_table_reader.h"
#include "db/locker_writer.h"
#include "poller_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/outcome_log.h"
#include "tests/support/query_int.h"

namespace {

using namespace cards_test;

class LockedDbTest : public PollerTest {
protected:
    void SetUp() override {
        PollerTest::SetUp();
        g_timing.pollIntervalMs = 100;
        m_path = dir.Path() + "/locks.db";
        {
            lockerdb::LockerDbMaker maker;
            ASSERT_TRUE(maker.Create(m_path)); // the keys' file of the fixture, with lockers
            ASSERT_TRUE(maker.AddSheet({1, "Зал", 1}));
            for (int n : {17, 18}) {
                lockerdb::BoxRow box;
                box.N = n;
                box.sheet = 1;
                box.flags = 0x30;
                ASSERT_TRUE(maker.AddBox(box));
            }
            ASSERT_TRUE(maker.Exec("CREATE TABLE WriteLog (N INT, Status INT, Flags INT);"
                                   "CREATE TRIGGER LogWrite AFTER UPDATE ON Boxes BEGIN INSERT "
                                   "INTO WriteLog VALUES (new.N, new.Status, new.Flags); END;"));
        }
        std::u16string error;
        ASSERT_TRUE(keys.Open(Utf8ToUtf16(m_path).c_str(), error));
        writer.AddListener(&log);
        ASSERT_TRUE(writer.Open(Utf8ToUtf16(m_path).c_str(), error));
    }

    // The link as the station starts it: the keys through the poller's own reader.
    void StartWithReader() { Start(&keys); }

    // Lays `card` and waits until the link's last card has `type`.
    CardRecord LayAndWait(const std::string& card, int32_t type) {
        const int before = target.Count(ID_CARD_CHANGED);
        Lay(card);
        EXPECT_TRUE(target.WaitFor(ID_CARD_CHANGED, before + 1)) << card;
        for (int i = 0; i < 400 && port.LastCard().type != type; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const CardRecord last = port.LastCard();
        EXPECT_EQ(last.type, type) << card;
        return last;
    }

    // What the card host does with a client card: its state to the writer.
    uint64_t Submit(const CardRecord& card) {
        const CardBoxState state = DecodeCardBoxState(card);
        EXPECT_TRUE(state.valid);
        return writer.Submit(CardLockerWrite(state.locker, 0x30, state.occupied, state.battery));
    }

    int Query(const std::string& sql) { return QueryInt(m_path, sql, 2000); }

    std::string m_path;
    CKeyTableReader keys;
    OutcomeLog log;
    CLockerWriter writer;
};

struct LockCase {
    const char* mode;
    int holdMs;
};

class UnderLock : public LockedDbTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(UnderLock, PollsGoOnMasterStaysMasterAndClientWritesLandAfterTheRelease) {
    Lay("none");
    StartWithReader();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    LayAndWait("master " + MasterKey(), CARD_MASTER); // the keys are read once, unlocked

    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_path, GetParam().mode, GetParam().holdMs));
    sim.Clear();
    const uint64_t first = Submit(LayAndWait("client 17 1 0 3", CARD_CLIENT));
    LayAndWait("master " + MasterKey(), CARD_MASTER);
    const uint64_t second =
        Submit(LayAndWait("client 18 0 2 3 code=0102030405060708", CARD_CLIENT));
    LayAndWait("master " + MasterKey(), CARD_MASTER);
    const int readsWhileHeld = Reads(sim.Received());
    holder.WaitReleased();

    EXPECT_GE(readsWhileHeld, 4) << "the polls went on while the file was held";
    ASSERT_TRUE(log.WaitFor(first, WriteState::Saved));
    ASSERT_TRUE(log.WaitFor(second, WriteState::Saved));
    EXPECT_EQ(Query("SELECT count(*) FROM WriteLog WHERE N = 17;"), 1);
    EXPECT_EQ(Query("SELECT count(*) FROM WriteLog WHERE N = 18;"), 1);
    EXPECT_EQ(Query("SELECT Status * 100 + Flags FROM Boxes WHERE N = 17;"), 248);
    EXPECT_EQ(Query("SELECT Status * 100 + Flags FROM Boxes WHERE N = 18;"), 150);
    EXPECT_EQ(target.Count(ID_POLL_FAILURE), 0);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
}

INSTANTIATE_TEST_SUITE_P(Locks, UnderLock,
                         ::testing::Values(LockCase{"exclusive", 500}, LockCase{"exclusive", 6000},
                                           LockCase{"immediate", 6000}, LockCase{"select", 6000},
                                           LockCase{"exclusive", 30000}),
                         [](const auto& info) {
                             return std::string(info.param.mode) + "_" +
                                    std::to_string(info.param.holdMs) + "ms";
                         });

// The file is held from before the first card: with no key table ever read, a card with data
// is unknown, never a client card; once the keys can be read it is told for what it is.
TEST_F(LockedDbTest, AMasterCardBeforeAnyKeyTableIsUnknownThenMaster) {
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_path, "exclusive", 1500));
    Lay("none");
    StartWithReader();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    const int before = target.Count(ID_CARD_CHANGED);
    LayAndWait("master " + MasterKey(), CARD_UNKNOWN);
    holder.WaitReleased();
    // The same card, now read with the keys: a change of type, reported.
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, before + 2));
    EXPECT_EQ(port.LastCard().type, CARD_MASTER);
}

} // namespace
