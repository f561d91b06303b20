// The desk journal on real files: events of every kind written by the writer thread and read
// back under the reports' filters, old rows removed at start, and files it cannot use.
#include "common/text.h"
#include "journal/journal_db.h"
#include "journal/journal_reader.h"
#include "journal/journal_time.h"
#include "journal/journal_writer.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>

namespace {

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = MakeTempDir("kvjournal");
        ASSERT_FALSE(m_dir.empty());
        m_path = Utf8ToUtf16((m_dir / "keyvane" / "journal.db").string());
    }
    void TearDown() override { RemoveTempDir(m_dir); }

    JournalEvent Event(JournalKind kind, const char16_t* time, int locker = -1) {
        JournalEvent e;
        e.kind = kind;
        e.time = time;
        e.locker = locker;
        return e;
    }
    std::vector<JournalRow> Read(const JournalFilter& filter, long long* count = nullptr) {
        CJournalReader reader;
        std::u16string error;
        EXPECT_TRUE(reader.Open(m_path, error)) << Utf16ToUtf8(error);
        std::vector<JournalRow> rows;
        EXPECT_TRUE(reader.Rows(filter, 0, 1000, rows, error)) << Utf16ToUtf8(error);
        if (count) {
            EXPECT_TRUE(reader.Count(filter, *count, error));
        }
        return rows;
    }

    std::filesystem::path m_dir;
    std::u16string m_path;
};

TEST_F(JournalTest, EveryKindIsWrittenOffTheCallersThreadAndReadBackNewestFirst) {
    CJournalWriter writer;
    std::atomic<int> batches{0};
    writer.Start({m_path}, {}, [&] { ++batches; });
    JournalEvent on = Event(JournalKind::CardOn, u"2026-12-18 10:00:00", 17);
    on.cardType = 4;
    on.card = u"Карта клиента с паролем 01 02 03 04 05 06 07 08";
    on.occupied = 1;
    on.limit = 3;
    on.battery = 0;
    writer.Post(on);
    JournalEvent write = Event(JournalKind::LockerWrite, u"2026-12-18 10:00:00", 17);
    write.outcome = JournalOutcome::Failed;
    write.detail = u"database is locked";
    writer.Post(write);
    writer.Post(Event(JournalKind::CardOff, u"2026-12-18 10:00:05"));
    JournalEvent found = Event(JournalKind::AdapterFound, u"2026-12-18 09:59:00");
    found.detail = u"/dev/ttyUSB0; KX-2207; 12345; 1.2";
    writer.Post(found);
    writer.Post(Event(JournalKind::SearchStarted, u"2026-12-18 09:58:59"));
    writer.Post(Event(JournalKind::SearchEnded, u"2026-12-18 09:59:00"));
    writer.Post(Event(JournalKind::LinkLost, u"2026-12-18 10:30:00"));
    writer.Post(JournalEvent{}); // no time: the writer stamps it now
    ASSERT_TRUE(writer.Flush(5000));
    EXPECT_GE(batches.load(), 1);
    EXPECT_FALSE(writer.Failed());

    long long count = 0;
    const std::vector<JournalRow> rows = Read({}, &count);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(rows[0].time.size(), 19u) << "stamped now, the newest";
    EXPECT_EQ(rows[1].kind, int(JournalKind::LinkLost));
    EXPECT_EQ(rows.back().kind, int(JournalKind::SearchStarted));
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_GE(rows[i - 1].time, rows[i].time);

    JournalFilter only17;
    only17.locker = 17;
    const std::vector<JournalRow> locker = Read(only17);
    ASSERT_EQ(locker.size(), 2u);
    EXPECT_EQ(locker[0].kind, int(JournalKind::LockerWrite)) << "same second: the later row first";
    EXPECT_EQ(locker[0].outcome, int(JournalOutcome::Failed));
    EXPECT_EQ(locker[0].detail, u"database is locked");
    EXPECT_EQ(locker[1].card, on.card);
    EXPECT_EQ(locker[1].occupied, 1);
    EXPECT_EQ(locker[1].limit, 3);
    EXPECT_EQ(locker[1].battery, 0);
    EXPECT_EQ(Read({-1, {}, {}, int(JournalKind::AdapterFound)})[0].detail, found.detail);
    EXPECT_EQ(Read({-1, {}, {}, int(JournalKind::CardOff)})[0].locker, -1) << "NULL reads as none";

    CJournalReader reader;
    std::u16string error;
    ASSERT_TRUE(reader.Open(m_path, error));
    LockerCheck check;
    ASSERT_TRUE(reader.LastCheck(17, check));
    EXPECT_EQ(check.time, u"2026-12-18 10:00:00");
    EXPECT_FALSE(reader.LastCheck(18, check));
    EXPECT_FALSE(reader.LastLowBattery(17, check)) << "that card reported a normal battery";
}

// A card's read and its write's outcome come milliseconds apart: they go in one transaction
// (one sync, after the row). A flush or the end of the run does not wait for the group's pause,
// and a group with no flush is written when its pause ends.
TEST_F(JournalTest, EventsThatComeTogetherAreWrittenInOneTransaction) {
    std::mutex mutex;
    std::condition_variable written;
    int batches = 0;
    auto onWritten = [&] {
        std::lock_guard lock(mutex);
        ++batches;
        written.notify_all();
    };
    {
        CJournalWriter writer;
        JournalOptions options{m_path};
        options.groupMs = 600000; // longer than any test may wait
        writer.Start(options, {}, onWritten);
        writer.Post(Event(JournalKind::CardOn, u"2026-12-18 10:00:00", 17));
        writer.Post(Event(JournalKind::LockerWrite, u"2026-12-18 10:00:00", 17));
        writer.Post(Event(JournalKind::CardOff, u"2026-12-18 10:00:01"));
        ASSERT_TRUE(writer.Flush(10000));
        EXPECT_EQ(batches, 1);
        EXPECT_EQ(Read({}).size(), 3u);
        writer.Post(Event(JournalKind::CardOn, u"2026-12-18 10:00:02", 18));
        writer.Stop(); // writes the group at once
        EXPECT_EQ(Read({}).size(), 4u);
    }
    CJournalWriter writer;
    JournalOptions options{m_path};
    options.groupMs = 20;
    batches = 0;
    writer.Start(options, {}, onWritten);
    writer.Post(Event(JournalKind::CardOff, u"2026-12-18 10:00:03"));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(written.wait_for(lock, std::chrono::seconds(30), [&] { return batches > 0; }));
    lock.unlock();
    EXPECT_EQ(Read({}).size(), 5u);
}

TEST_F(JournalTest, DayRangesTakeWholeDaysAndFiltersCombine) {
    CJournalWriter writer;
    writer.Start({m_path});
    const char16_t* times[] = {u"2026-12-16 23:59:59", u"2026-12-17 00:00:00",
                               u"2026-12-17 23:59:59", u"2026-12-18 00:00:00"};
    for (int i = 0; i < 4; ++i)
        writer.Post(Event(i % 2 ? JournalKind::CardOn : JournalKind::CardOff, times[i], 5 + i % 2));
    ASSERT_TRUE(writer.Flush(5000));
    struct Case {
        JournalFilter filter;
        size_t rows;
    } cases[] = {
        {{-1, u"2026-12-17", u"2026-12-17"}, 2},
        {{-1, u"2026-12-17", {}}, 3},
        {{-1, {}, u"2026-12-16"}, 1},
        {{6, u"2026-12-17", u"2026-12-17"}, 1},
        {{-1, {}, {}, int(JournalKind::CardOn)}, 2},
        {{5, {}, {}, int(JournalKind::CardOn)}, 0},
        {{-1, {}, u"'; DROP TABLE DeskEvents; --"}, 0}, // a value, compared as text
    };
    for (const Case& c : cases) {
        long long count = -1;
        EXPECT_EQ(Read(c.filter, &count).size(), c.rows) << Utf16ToUtf8(c.filter.fromDay);
        EXPECT_EQ(count, static_cast<long long>(c.rows));
    }
    EXPECT_EQ(Read({}).size(), 4u) << "a filter's text never becomes part of a statement";
}

TEST_F(JournalTest, OldDaysAndRowsOverTheCapAreRemovedAtStart) {
    const platform::LocalDateTime now = platform::NowLocalDateTime();
    EXPECT_EQ(JournalDayBefore({2026, 3, 1, 12, 0, 0, 0}, 1), u"2026-02-28");
    EXPECT_EQ(JournalDayBefore({2024, 3, 1, 0, 0, 0, 0}, 400), u"2023-01-26");
    {
        CJournalWriter writer;
        writer.Start({m_path});
        writer.Post(
            Event(JournalKind::CardOn, (JournalDayBefore(now, 401) + u" 12:00:00").c_str()));
        writer.Post(
            Event(JournalKind::CardOn, (JournalDayBefore(now, 400) + u" 00:00:00").c_str()));
        for (int i = 0; i < 5; ++i)
            writer.Post(Event(JournalKind::CardOff, FormatJournalTime(now).c_str()));
        ASSERT_TRUE(writer.Flush(5000));
    }
    CJournalWriter writer;
    JournalOptions options{m_path};
    options.maxRows = 4;
    writer.Start(options);
    ASSERT_TRUE(writer.Flush(5000));
    writer.Stop();
    EXPECT_EQ(writer.Pruned(), 3) << "the day before the 400 kept, then the oldest over 4 rows";
    const std::vector<JournalRow> rows = Read({});
    ASSERT_EQ(rows.size(), 4u);
    for (const JournalRow& row : rows)
        EXPECT_EQ(row.kind, int(JournalKind::CardOff));
}

TEST_F(JournalTest, AFileThatIsNoJournalIsReportedOnceAndPostingGoesOn) {
    std::filesystem::create_directories(m_dir / "keyvane");
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
    } cases[] = {
        {"not a database",
         [](const std::filesystem::path& p) {
             std::ofstream(p, std::ios::binary) << std::string(8192, 'x');
         }},
        {"damaged pages",
         [&](const std::filesystem::path& p) {
             {
                 CJournalWriter writer;
                 writer.Start({Utf8ToUtf16(p.string())});
                 for (int i = 0; i < 2000; ++i)
                     writer.Post(Event(JournalKind::CardOn, u"2026-12-18 10:00:00", i));
                 ASSERT_TRUE(writer.Flush(10000));
             }
             std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(4096 * 3);
             f << std::string(4096 * 4, '\x5A');
         }},
        {"a folder in its place",
         [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = m_dir / "keyvane" / "journal.db";
        std::filesystem::remove_all(file);
        std::filesystem::remove(m_dir / "keyvane" / "journal.db-wal");
        std::filesystem::remove(m_dir / "keyvane" / "journal.db-shm");
        c.spoil(file);
        CJournalWriter writer;
        std::atomic<int> failures{0};
        writer.Start({m_path}, [&] { ++failures; });
        for (int i = 0; i < 3; ++i)
            writer.Post(Event(JournalKind::CardOn, u"2026-12-18 10:00:00"));
        ASSERT_TRUE(writer.Flush(5000));
        writer.Stop();
        EXPECT_TRUE(writer.Failed());
        EXPECT_FALSE(writer.FailureText().empty());
        EXPECT_EQ(failures.load(), 1);
    }
}

} // namespace

namespace {

std::string Plan(sqlite3* db, const std::u16string& sql) {
    sqlite3_stmt* st = nullptr;
    const std::string text = "EXPLAIN QUERY PLAN " + Utf16ToUtf8(sql);
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK)
        return std::string("error: ") + sqlite3_errmsg(db);
    std::string plan;
    while (sqlite3_step(st) == SQLITE_ROW)
        plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
    sqlite3_finalize(st);
    return plan;
}

} // namespace

// The plans a year of rows depends on, on the journal's own schema: a later index or change
// of the statements that sends them elsewhere fails here, not at a desk.
TEST_F(JournalTest, TheReportsStatementsWalkTheIndexesTheyWereWrittenFor) {
    CJournalDb db;
    std::u16string error;
    ASSERT_TRUE(db.Open(m_path, error)) << Utf16ToUtf8(error);
    const struct {
        std::u16string sql;
        const char* index;
    } cases[] = {
        {kJournalLastCheckSql, "USING INDEX DeskEventsLocker (Locker=?)"},
        {kJournalLastLowSql, "USING INDEX DeskEventsLocker (Locker=?)"},
        {kJournalChecksSinceSql, "USING INTEGER PRIMARY KEY (rowid>?)"},
        {JournalPageSql({}), "USING INDEX DeskEventsAt (At<?)"},
        {JournalPageSql({-1, u"2026-12-01", u"2026-12-18", 0}),
         "USING INDEX DeskEventsAt (At>? AND At<?)"},
        {JournalPageSql({17, {}, {}, 0}), "USING INDEX DeskEventsLocker (Locker=? AND At<?)"},
    };
    for (const auto& c : cases) {
        const std::string plan = Plan(db.Connection(), c.sql);
        EXPECT_NE(plan.find(c.index), std::string::npos) << Utf16ToUtf8(c.sql) << "\n" << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << "sorted, not walked:\n" << plan;
    }
}

TEST_F(JournalTest, PagesByKeyGiveTheRowsInOrderUnderEveryFilterAndRefreshesReadOnlyNewRows) {
    CJournalWriter writer;
    writer.Start({m_path});
    // Many rows share a time (a second holds several events): the id orders them.
    const char16_t* times[] = {u"2026-12-16 10:00:00", u"2026-12-17 09:00:00",
                               u"2026-12-17 09:00:00", u"2026-12-18 08:00:00"};
    for (int i = 0; i < 203; ++i) {
        JournalEvent e = Event(i % 3 ? JournalKind::CardOn : JournalKind::LockerWrite,
                               times[(i * 7) % 4], 1 + i % 5);
        e.battery = i % 4 == 0 ? 2 : 0;
        writer.Post(e);
    }
    ASSERT_TRUE(writer.Flush(5000));
    CJournalReader reader;
    std::u16string error;
    ASSERT_TRUE(reader.Open(m_path, error));
    const JournalFilter filters[] = {{},
                                     {3, {}, {}, 0},
                                     {-1, {}, {}, int(JournalKind::CardOn)},
                                     {-1, u"2026-12-17", u"2026-12-17", 0},
                                     {2, u"2026-12-17", {}, int(JournalKind::LockerWrite)},
                                     {99, {}, {}, 0}};
    for (const JournalFilter& filter : filters) {
        std::vector<JournalRow> whole, page;
        ASSERT_TRUE(reader.Rows(filter, 0, 1000, whole, error));
        std::vector<long long> expected, paged;
        for (const JournalRow& r : whole)
            expected.push_back(r.id);
        JournalCursor cursor;
        do {
            ASSERT_TRUE(reader.Page(filter, cursor, 7, page, error)) << Utf16ToUtf8(error);
            for (const JournalRow& r : page)
                paged.push_back(r.id);
        } while (page.size() == 7);
        EXPECT_EQ(paged, expected) << "locker " << filter.locker << " kind " << filter.kind;
    }

    // What a refresh reads: the rows after the last id it saw, and the checks among them.
    long long last = 0;
    ASSERT_TRUE(reader.MaxId(last, error));
    EXPECT_EQ(last, 203);
    JournalEvent low = Event(JournalKind::CardOn, u"2026-12-18 12:00:00", 4);
    low.battery = 2;
    low.card = u"карта";
    writer.Post(low);
    writer.Post(Event(JournalKind::CardOff, u"2026-12-18 12:00:01"));
    ASSERT_TRUE(writer.Flush(5000));
    long long added = -1;
    ASSERT_TRUE(reader.CountSince({}, last, added, error));
    EXPECT_EQ(added, 2);
    ASSERT_TRUE(reader.CountSince({4, {}, {}, 0}, last, added, error));
    EXPECT_EQ(added, 1);
    std::vector<JournalCheck> checks;
    ASSERT_TRUE(reader.ChecksSince(last, checks, error));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].locker, 4);
    EXPECT_EQ(checks[0].battery, 2);
    EXPECT_EQ(checks[0].check.time, u"2026-12-18 12:00:00");
    EXPECT_EQ(checks[0].check.card, u"карта");
    LockerCheck check;
    EXPECT_TRUE(reader.LastLowBattery(4, check));
    EXPECT_EQ(check.time, u"2026-12-18 12:00:00");
    EXPECT_FALSE(reader.LastCheck(99, check)) << "never checked here";
}
