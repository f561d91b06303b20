// The crash outbox on real files: what stays after each outcome, and how a run's leftovers
// are settled against the locker file's rows.
#include "common/text.h"
#include "db/locker_db.h"
#include "journal/write_outbox.h"
#include "tests/support/outcome_log.h"
#include "tests/support/query_int.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/lock_holder.h"
#endif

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

// A card's write as the station puts it: the row the map showed at card time, and when.
LockerWrite Card(int32_t locker, int occupied, int battery, int32_t seenStatus, int64_t seenFlags,
                 int64_t readAt) {
    Box seen;
    seen.Status = seenStatus;
    seen.Flags = seenFlags;
    LockerWrite w = CardWriteFromPicture(&seen, locker, occupied, battery);
    w.readAt = readAt;
    return w;
}

WriteOutcome Outcome(const LockerWrite& w, WriteState state, std::vector<uint64_t> tickets) {
    WriteOutcome o;
    o.locker = w.locker;
    o.state = state;
    o.tickets = std::move(tickets);
    return o;
}

std::u16string Path(const std::string& path) {
    return Utf8ToUtf16(path);
}

} // namespace

// An entry leaves with the outcome that names its ticket, whatever state was merged into it;
// waiting and kept writes, and a replaced one whose ticket went on with the newer card, stay.
TEST_F(OutboxTest, AnEntryLeavesWithTheOutcomeThatSettlesItsTicket) {
    LockerWrite a = Card(1, 1, 0, 1, 0x10, 1000), b = Card(2, 1, 0, 1, 0x10, 1001),
                c = Card(1, 0, 0, 1, 0x10, 1002), d = Card(3, 1, 0, 1, 0x10, 1003);
    for (LockerWrite* w : {&a, &b, &c, &d})
        ASSERT_TRUE(m_outbox.Put(*w));
    EXPECT_NE(a.ticket, c.ticket) << "two cards of one locker are two entries";
    m_outbox.OnWriteOutcome(Outcome(a, WriteState::Waiting, {}));
    m_outbox.OnWriteOutcome(Outcome(a, WriteState::Replaced, {})); // went on with c
    m_outbox.OnWriteOutcome(Outcome(d, WriteState::Kept, {}));
    EXPECT_EQ(Kept(), (std::vector<int32_t>{1, 2, 1, 3}));
    m_outbox.OnWriteOutcome(Outcome(c, WriteState::Saved, {c.ticket, a.ticket}));
    m_outbox.OnWriteOutcome(Outcome(b, WriteState::Failed, {b.ticket}));
    EXPECT_EQ(Kept(), std::vector<int32_t>{3});
    EXPECT_TRUE(m_outbox.Forget(d));
    EXPECT_TRUE(Kept().empty());
}

#ifndef _WIN32
// Two cards of one locker laid while the office holds the file, the second with a normal
// battery: the writer merges the first one's low battery into it, saves the merged state, and
// the outbox is empty after it. The office then resets the row, and the next start writes
// nothing over the reset.
TEST_F(OutboxTest, AMergedWriteLeavesNothingToApplyAgainAtTheNextStart) {
    CLockerWriter writer;
    writer.AddListener(&m_outbox);
    std::u16string error;
    ASSERT_TRUE(writer.Open(Path(m_locker).c_str(), error)) << Utf16ToUtf8(error);
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_locker, "exclusive", 800));
    LockerWrite low = Card(1, 1, 2, 1, 0x10, 0), normal = Card(1, 1, 0, 1, 0x10, 0);
    ASSERT_TRUE(m_outbox.Put(low));
    ASSERT_NE(writer.Submit(low), 0u);
    ASSERT_TRUE(m_outbox.Put(normal));
    ASSERT_NE(writer.Submit(normal), 0u);
    holder.WaitReleased();
    EXPECT_TRUE(writer.Finish(10000, true).empty());
    writer.RemoveListener(&m_outbox);
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status * 1000 + Flags FROM Boxes WHERE N = 1;"), 2018);
    EXPECT_TRUE(Kept().empty());

    QueryInt(m_locker, "UPDATE Boxes SET Status = 1, Flags = 0x10 WHERE N = 1;");
    std::vector<RecoveredWrite> settled;
    ASSERT_TRUE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error));
    EXPECT_TRUE(settled.empty());
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status * 1000 + Flags FROM Boxes WHERE N = 1;"), 1016);
}

// The end of a session while the file is held keeps the waiting write for the next start,
// which applies it by the order rule: over the row it was read from, never over a change the
// office made after it.
TEST_F(OutboxTest, AWriteKeptAtTheEndIsAppliedAtTheNextStartUnlessTheOfficeChangedTheRow) {
    for (bool officeChanges : {false, true}) {
        SCOPED_TRACE(officeChanges ? "office changed the row" : "row as at the card");
        CLockerWriter writer;
        OutcomeLog log;
        writer.AddListener(&m_outbox);
        writer.AddListener(&log);
        std::u16string error;
        ASSERT_TRUE(writer.Open(Path(m_locker).c_str(), error)) << Utf16ToUtf8(error);
        LockHolder holder;
        ASSERT_TRUE(holder.Start(m_locker, "exclusive", 1500));
        LockerWrite w = Card(2, 1, 0, 1, 0x10, 0);
        ASSERT_TRUE(m_outbox.Put(w));
        const uint64_t request = writer.Submit(w);
        ASSERT_TRUE(log.WaitFor(request, WriteState::Waiting));
        EXPECT_EQ(writer.Finish(0, true), std::vector<int32_t>{2});
        writer.RemoveListener(&m_outbox);
        ASSERT_EQ(log.StatesOf(request).back(), WriteState::Kept);
        EXPECT_EQ(Utf16ToUtf8(log.Of(request).back().reason),
                  "не записано, пока база была недоступна: будет записано при следующем запуске");
        EXPECT_EQ(Kept(), std::vector<int32_t>{2});
        holder.WaitReleased();
        if (officeChanges)
            QueryInt(m_locker, "UPDATE Boxes SET Status = 16, Flags = 0x10 WHERE N = 2;");

        std::vector<RecoveredWrite> settled;
        ASSERT_TRUE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error))
            << Utf16ToUtf8(error);
        ASSERT_EQ(settled.size(), 1u);
        EXPECT_EQ(settled[0].result, officeChanges ? RecoveredWrite::Result::Changed
                                                   : RecoveredWrite::Result::Applied);
        EXPECT_EQ(QueryInt(m_locker, "SELECT Status * 1000 + Flags FROM Boxes WHERE N = 2;"),
                  officeChanges ? 16016 : 2016);
        EXPECT_TRUE(Kept().empty());
        QueryInt(m_locker, "UPDATE Boxes SET Status = 1, Flags = 0x10 WHERE N = 2;");
    }
}
#endif

// A run's leftovers, settled card by card in the order the cards were read: the newest card of
// a locker wins whatever order they were put in; a change the office made after a card is
// kept; a locker removed or entered twice is left alone; each is named in the text.
TEST_F(OutboxTest, LeftoversAreSettledInCardOrderAndNeverOverANewerChange) {
    LockerWrite writes[] = {
        Card(1, 0, 0, 1, 0x10, 2000), // the newer card of locker 1, put first
        Card(1, 1, 2, 1, 0x10, 1000), // the older one, with a low battery that stays
        Card(2, 1, 0, 1, 0x10, 1000), // the office frees it (16) after the card
        Card(3, 1, 0, 1, 0x10, 1000), // removed
        Card(4, 1, 0, 1, 0x10, 1000), // two rows have the number
    };
    for (LockerWrite& w : writes)
        ASSERT_TRUE(m_outbox.Put(w));
    QueryInt(m_locker, "UPDATE Boxes SET Status = 16 WHERE N = 2;");
    QueryInt(m_locker, "DELETE FROM Boxes WHERE N = 3;");

    std::vector<RecoveredWrite> settled;
    std::u16string error;
    ASSERT_TRUE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error))
        << Utf16ToUtf8(error);
    using R = RecoveredWrite::Result;
    const std::vector<std::pair<int32_t, R>> want = {
        {1, R::Applied}, {2, R::Changed}, {3, R::Removed}, {4, R::Twice}, {1, R::Applied}};
    ASSERT_EQ(settled.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(settled[i].entry.write.locker, want[i].first) << i;
        EXPECT_EQ(settled[i].result, want[i].second) << i;
    }
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status * 1000 + Flags FROM Boxes WHERE N = 1;"), 1018);
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status FROM Boxes WHERE N = 2;"), 16);
    EXPECT_EQ(QueryInt(m_locker, "SELECT count(*) FROM Boxes WHERE N = 4 AND Status = 1;"), 2);
    EXPECT_TRUE(Kept().empty());
    EXPECT_EQ(Utf16ToUtf8(RecoveredText(settled)),
              "Записи, которые ждали базы данных, когда станция прошлый раз завершила работу: "
              "записано состояние шкафчиков 1; не записано, в базе более новое состояние: 2; "
              "не записано, шкафчика больше нет в базе: 3; не записано, номер есть в базе "
              "несколько раз: 4.");
    EXPECT_EQ(Utf16ToUtf8(RecoveredReason(settled[1])).substr(0, 200),
              std::string("не записано при следующем запуске: состояние с карты не записано: "
                          "после проверки карты шкафчик изменён другой программой; в базе "
                          "сейчас: состояние 16, норма (Status = 16, Flags = 16)")
                  .substr(0, 200));

    // Nothing left: a second start settles nothing and says nothing.
    ASSERT_TRUE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error));
    EXPECT_TRUE(settled.empty());
    EXPECT_TRUE(RecoveredText(settled).empty());
}

// The text names every locker settled, however many there were.
TEST(OutboxText, NamesEveryLockerOfALongList) {
    std::vector<RecoveredWrite> settled(500);
    for (size_t i = 0; i < settled.size(); ++i) {
        settled[i].entry.write.locker = static_cast<int32_t>(10000 + i);
        settled[i].result = RecoveredWrite::Result::Applied;
    }
    const std::string text = Utf16ToUtf8(RecoveredText(settled));
    EXPECT_NE(text.find("шкафчиков 10000, 10001, "), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.substr(text.size() - 15), ", 10498, 10499.");
}

// A settle that fails (here an UPDATE whose trigger makes the library roll the transaction
// back) undoes every settle before it and keeps every entry: none of the later ones is
// written on its own.
TEST_F(OutboxTest, ASettleThatFailsKeepsEveryEntryAndWritesNothing) {
    QueryInt(m_locker, "CREATE TRIGGER Refuse BEFORE UPDATE ON Boxes WHEN new.N = 2 BEGIN "
                       "SELECT RAISE(ROLLBACK, 'locker 2 is kept by the office'); END;");
    LockerWrite writes[] = {Card(1, 1, 0, 1, 0x10, 1000), Card(2, 1, 0, 1, 0x10, 1001),
                            Card(3, 1, 0, 1, 0x10, 1002)};
    for (LockerWrite& w : writes)
        ASSERT_TRUE(m_outbox.Put(w));
    std::vector<RecoveredWrite> settled;
    std::u16string error;
    EXPECT_FALSE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error));
    EXPECT_EQ(Utf16ToUtf8(error), "locker 2 is kept by the office");
    EXPECT_TRUE(settled.empty());
    EXPECT_EQ(QueryInt(m_locker, "SELECT count(*) FROM Boxes WHERE Status = 2;"), 0);
    EXPECT_EQ(Kept(), (std::vector<int32_t>{1, 2, 3}));
}

// The locker file gone when the station settles: nothing is made at its path (the management
// program would find an empty database there) and the entries wait for a start that finds it.
TEST_F(OutboxTest, LeftoversWaitWhileTheLockerFileIsAway) {
    LockerWrite w = Card(1, 1, 3, 1, 0x10, 1000);
    ASSERT_TRUE(m_outbox.Put(w));
    const std::filesystem::path away = m_dir / "away.db";
    std::filesystem::rename(m_locker, away);

    std::vector<RecoveredWrite> settled;
    std::u16string error;
    EXPECT_FALSE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(m_locker));
    EXPECT_EQ(Kept(), std::vector<int32_t>{1});

    std::filesystem::rename(away, m_locker);
    ASSERT_TRUE(RecoverOutbox(m_outbox, Path(m_locker).c_str(), 1000, settled, error))
        << Utf16ToUtf8(error);
    ASSERT_EQ(settled.size(), 1u);
    EXPECT_EQ(settled[0].result, RecoveredWrite::Result::Applied);
    EXPECT_TRUE(Kept().empty());
}

// An outbox left by an earlier run, with one entry per locker and no read times: its entries
// are taken over as the oldest cards and settled by the same rule.
TEST_F(OutboxTest, AnEarlierRunsOutboxIsTakenOver) {
    const std::string path = Utf16ToUtf8(OutboxPathIn(Utf8ToUtf16((m_dir / "old" / "").string())));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    QueryInt(path, "CREATE TABLE PendingWrites (Locker INTEGER PRIMARY KEY, Status INTEGER NOT "
                   "NULL, Flags INTEGER NOT NULL, SeenStatus INTEGER NOT NULL, SeenFlags INTEGER "
                   "NOT NULL, At TEXT NOT NULL);");
    QueryInt(path, "INSERT INTO PendingWrites VALUES (1, 2, 19, 1, 16, '2026-12-01 10:00:00');");
    CWriteOutbox old;
    std::u16string error;
    ASSERT_TRUE(old.Open(Utf8ToUtf16(path), error)) << Utf16ToUtf8(error);
    const std::vector<OutboxEntry> entries = old.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].write.locker, 1);
    EXPECT_EQ(entries[0].write.battery, 3);
    EXPECT_EQ(Utf16ToUtf8(entries[0].at), "2026-12-01 10:00:00");
    std::vector<RecoveredWrite> settled;
    ASSERT_TRUE(RecoverOutbox(old, Path(m_locker).c_str(), 1000, settled, error));
    EXPECT_EQ(QueryInt(m_locker, "SELECT Status * 1000 + Flags FROM Boxes WHERE N = 1;"), 2019);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM sqlite_master WHERE name = 'PendingWrites';"),
              0);
}
