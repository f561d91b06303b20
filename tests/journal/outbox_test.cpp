// The crash outbox on real files: what stays after each outcome, and how a run's leftovers
// are settled against the locker file's rows.
#include "common/text.h"
#include "db/locker_db.h"
#include "journal/write_outbox.h"
#include "tests/support/query_int.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <gtest/gtest.h>

namespace {

class OutboxTest : public testing::Test {
protected:
    void SetUp() override {
        m_dir = MakeTempDir("kvoutbox");
        ASSERT_FALSE(m_dir.empty());
        m_locker = (m_dir / "qmlocks.db").string();
        lockerdb::LockerDbMaker maker;
        ASSERT_TRUE(maker.Create(m_locker)) << maker.Error();
        ASSERT_TRUE(maker.AddSheet({1, "Лист", 1}));
        for (int n : {1, 2, 3, 4, 4}) {
            lockerdb::BoxRow box;
            box.N = n;
            box.sheet = 1;
            box.status = 1;
            box.flags = 0x10;
            ASSERT_TRUE(maker.AddBox(box)) << maker.Error();
        }
        maker.Close();
        std::u16string error;
        ASSERT_TRUE(m_outbox.Open(OutboxPathIn(Utf8ToUtf16((m_dir / "").string())), error))
            << Utf16ToUtf8(error);
    }
    void TearDown() override { RemoveTempDir(m_dir); }

    std::vector<int32_t> Kept() {
        std::vector<int32_t> lockers;
        for (const OutboxEntry& e : m_outbox.Entries())
            lockers.push_back(e.write.locker);
        return lockers;
    }

    std::filesystem::path m_dir;
    std::string m_locker;
    CWriteOutbox m_outbox;
};

WriteOutcome Outcome(int32_t locker, int32_t status, int32_t flags, WriteState state) {
    WriteOutcome o;
    o.locker = locker;
    o.Status = status;
    o.Flags = flags;
    o.askedStatus = status; // the writer asked for what it wrote here
    o.askedFlags = flags;
    o.state = state;
    return o;
}

} // namespace

// With the station's writer: the row it saves is built on the file's Flags, which the office
// changed after the card was read, so the saved state differs from the one put; it leaves all
// the same, found by what it asked for.
TEST_F(OutboxTest, AWriteSavedOverTheFilesNewerFlagsLeaves) {
    const LockerWrite w = CardLockerWrite(1, 0x10, 1, 3); // asks Status 2, Flags 0x13
    ASSERT_TRUE(m_outbox.Put(w, 1, 0x10));
    lockerdb::LockerDbMaker office;
    ASSERT_TRUE(office.Create(m_locker) &&
                office.Exec("UPDATE Boxes SET Flags = 0x70 WHERE N = 1;"));
    office.Close();
    CLockerWriter writer;
    writer.AddListener(&m_outbox);
    std::u16string error;
    ASSERT_TRUE(writer.Open(Utf8ToUtf16(m_locker).c_str(), error));
    ASSERT_NE(writer.Submit(w), 0u);
    EXPECT_TRUE(writer.Finish(5000).empty());
    writer.RemoveListener(&m_outbox);
    EXPECT_EQ(QueryInt(m_locker, "SELECT Flags FROM Boxes WHERE N = 1;"), 0x73);
    EXPECT_TRUE(Kept().empty());
}

// Saved and failed states leave; waiting and replaced ones stay; a newer state of the same
// locker is not taken out by its older one's outcome.
TEST_F(OutboxTest, AnEntryLeavesWithItsOwnFinalOutcomeOnly) {
    ASSERT_TRUE(m_outbox.Put({1, 2, 0x10}, 1, 0x10));
    ASSERT_TRUE(m_outbox.Put({2, 2, 0x10}, 1, 0x10));
    ASSERT_TRUE(m_outbox.Put({3, 2, 0x10}, 1, 0x10));
    m_outbox.OnWriteOutcome(Outcome(1, 2, 0x10, WriteState::Waiting));
    m_outbox.OnWriteOutcome(Outcome(2, 2, 0x10, WriteState::Saved));
    m_outbox.OnWriteOutcome(Outcome(3, 2, 0x10, WriteState::Failed));
    EXPECT_EQ(Kept(), std::vector<int32_t>{1});
    ASSERT_TRUE(m_outbox.Put({1, 1, 0x12}, 1, 0x10)); // a newer card for locker 1
    m_outbox.OnWriteOutcome(Outcome(1, 2, 0x10, WriteState::Replaced));
    m_outbox.OnWriteOutcome(Outcome(1, 2, 0x10, WriteState::Saved));
    EXPECT_EQ(Kept(), std::vector<int32_t>{1});
    EXPECT_EQ(m_outbox.Entries()[0].write.Flags, 0x12);
    m_outbox.Forget({1, 1, 0x12});
    EXPECT_TRUE(Kept().empty());
}

// A run's leftovers: written where the row still holds what the card was read from, left alone
// where it changed, was removed or is there twice; each named in the text.
TEST_F(OutboxTest, LeftoversAreAppliedOnlyOverAnUnchangedRow) {
    ASSERT_TRUE(m_outbox.Put({1, 2, 0x13}, 1, 0x10)); // row unchanged
    ASSERT_TRUE(m_outbox.Put({2, 2, 0x10}, 1, 0x10)); // the management program frees it (16)
    ASSERT_TRUE(m_outbox.Put({3, 2, 0x10}, 1, 0x10)); // removed
    ASSERT_TRUE(m_outbox.Put({4, 2, 0x10}, 1, 0x10)); // two rows have the number
    ASSERT_TRUE(m_outbox.Put({5, 2, 0x10}, 1, 0x10)); // never was there
    QueryInt(m_locker, "UPDATE Boxes SET Status = 16 WHERE N = 2;");
    QueryInt(m_locker, "DELETE FROM Boxes WHERE N = 3;");

    std::vector<RecoveredWrite> settled;
    std::u16string error;
    ASSERT_TRUE(RecoverOutbox(m_outbox, Utf8ToUtf16(m_locker).c_str(), 1000, settled, error))
        << Utf16ToUtf8(error);
    using R = RecoveredWrite::Result;
    const std::vector<R> want = {R::Applied, R::Changed, R::Removed, R::Twice, R::Removed};
    ASSERT_EQ(settled.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(settled[i].result, want[i]) << "locker " << settled[i].entry.write.locker;
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status FROM Boxes WHERE N = 1;"), 2);
    EXPECT_EQ(QueryInt(m_locker, "SELECT Flags FROM Boxes WHERE N = 1;"), 0x13);
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status FROM Boxes WHERE N = 2;"), 16);
    EXPECT_EQ(QueryInt(m_locker, "SELECT count(*) FROM Boxes WHERE N = 4 AND Status = 1;"), 2);
    EXPECT_TRUE(Kept().empty());
    EXPECT_EQ(Utf16ToUtf8(RecoveredText(settled)),
              "Станция была завершена аварийно; записи, которые ждали базы данных: записано "
              "состояние шкафчиков 1; не записано, строка изменилась в базе после проверки "
              "карты: 2; не записано, шкафчика больше нет в базе: 3, 5; не записано, номер "
              "есть в базе несколько раз: 4.");
    EXPECT_NE(Utf16ToUtf8(RecoveredReason(settled[1]))
                  .find("в базе Status = 16, Flags = 16, "
                        "при проверке карты было Status = "
                        "1, Flags = 16"),
              std::string::npos);

    // Nothing left: a second start settles nothing and says nothing.
    ASSERT_TRUE(RecoverOutbox(m_outbox, Utf8ToUtf16(m_locker).c_str(), 1000, settled, error));
    EXPECT_TRUE(settled.empty());
    EXPECT_TRUE(RecoveredText(settled).empty());
}

// The locker file gone when the station settles: nothing is made at its path (the management
// program would find an empty database there) and the entries wait for a start that finds it.
TEST_F(OutboxTest, LeftoversWaitWhileTheLockerFileIsAway) {
    ASSERT_TRUE(m_outbox.Put({1, 2, 0x13}, 1, 0x10));
    const std::filesystem::path away = m_dir / "away.db";
    std::filesystem::rename(m_locker, away);

    std::vector<RecoveredWrite> settled;
    std::u16string error;
    EXPECT_FALSE(RecoverOutbox(m_outbox, Utf8ToUtf16(m_locker).c_str(), 1000, settled, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(m_locker));
    EXPECT_EQ(Kept(), std::vector<int32_t>{1});

    std::filesystem::rename(away, m_locker);
    ASSERT_TRUE(RecoverOutbox(m_outbox, Utf8ToUtf16(m_locker).c_str(), 1000, settled, error))
        << Utf16ToUtf8(error);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].result, RecoveredWrite::Result::Applied);
    EXPECT_TRUE(Kept().empty());
}
