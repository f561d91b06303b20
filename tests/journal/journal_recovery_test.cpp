// The journal after a failure: a full file system (a small tmpfs of the test's own), then
// space freed, and a damaged file described by what the check found.
#include "common/text.h"
#include "journal/journal_db.h"
#include "journal/journal_reader.h"
#include "journal/journal_writer.h"
#include "tests/support/small_file_system.h"
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

template <class P> bool WaitFor(P pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

JournalEvent Event(JournalKind kind, int locker, const std::u16string& detail = {}) {
    JournalEvent e;
    e.kind = kind;
    e.locker = locker;
    e.detail = detail;
    return e;
}

} // namespace

TEST(JournalRecovery, ResumesAfterAFullDiskAndJournalsTheGap) {
    const std::filesystem::path dir = MakeTempDir("kvjournal-full");
    ASSERT_FALSE(dir.empty());
    {
        SmallFileSystem fs(dir / "fs");
        if (!fs.Mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        const std::u16string path = Utf8ToUtf16((dir / "fs" / "keyvane" / "journal.db").string());
        CJournalWriter writer;
        std::atomic<int> failures{0}, recoveries{0};
        JournalOptions options{path};
        options.firstRetryMs = 50;
        options.longestRetryMs = 200;
        writer.Start(
            options, [&] { ++failures; }, {}, [&] { ++recoveries; });
        writer.Post(Event(JournalKind::SearchStarted, -1));
        ASSERT_TRUE(writer.Flush(5000));
        ASSERT_FALSE(writer.Failed());

        fs.Fill(dir / "fs" / "filler");
        const std::u16string wide(400, u'ж');
        int posted = 0;
        ASSERT_TRUE(WaitFor([&] {
            writer.Post(Event(JournalKind::LockerWrite, 1000 + posted++, wide));
            writer.Flush(1000);
            return writer.Failed();
        }));
        // The callbacks run after the flag has changed: each is waited for, not assumed.
        ASSERT_TRUE(WaitFor([&] { return failures.load() > 0; }));
        EXPECT_EQ(failures.load(), 1);
        EXPECT_NE(writer.FailureText().find(u"full"), std::u16string::npos)
            << Utf16ToUtf8(writer.FailureText());
        // Events of the gap are kept; the tries stay at their pace however many arrive.
        for (int i = 0; i < 50; ++i)
            writer.Post(Event(JournalKind::CardOn, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(writer.Failed());
        EXPECT_EQ(failures.load(), 1);

        std::filesystem::remove(dir / "fs" / "filler");
        ASSERT_TRUE(WaitFor([&] { return recoveries.load() > 0; }));
        EXPECT_FALSE(writer.Failed());
        EXPECT_EQ(recoveries.load(), 1);
        writer.Post(Event(JournalKind::SearchEnded, -1));
        ASSERT_TRUE(writer.Flush(5000));
        writer.Stop();
        EXPECT_EQ(writer.Dropped(), 0);

        CJournalReader reader;
        std::u16string error;
        ASSERT_TRUE(reader.Open(path, error)) << Utf16ToUtf8(error);
        std::vector<JournalRow> rows;
        ASSERT_TRUE(reader.Rows({}, 0, 10000, rows, error));
        int gaps = 0, during = 0, lockers = 0;
        for (const JournalRow& r : rows) {
            if (r.kind == int(JournalKind::JournalGap)) {
                ++gaps;
                EXPECT_NE(r.detail.find(u"потеряно событий: 0"), std::u16string::npos)
                    << Utf16ToUtf8(r.detail);
            }
            during += r.kind == int(JournalKind::CardOn) && r.locker == 7;
            lockers += r.kind == int(JournalKind::LockerWrite);
        }
        EXPECT_EQ(gaps, 1);
        EXPECT_EQ(during, 50);
        EXPECT_EQ(lockers, posted) << "every event posted while the disk was full";
        reader.Close();
    }
    RemoveTempDir(dir);
}

// The check lists its findings under a header that names the database; the operator reads
// the first finding and how many follow, never the header.
TEST(JournalRecovery, DamageIsDescribedByTheChecksFindings) {
    struct Case {
        std::u16string row;
        std::vector<std::u16string> findings;
    } cases[] = {
        {u"*** in database main ***\nPage 5: btreeInitPage() returns error code 11\nOn tree "
         u"page 3 cell 0: 2nd reference to page 5",
         {u"Page 5: btreeInitPage() returns error code 11",
          u"On tree page 3 cell 0: 2nd reference to page 5"}},
        {u"row 4 missing from index DeskEventsAt", {u"row 4 missing from index DeskEventsAt"}},
        {u"*** in database main ***\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFindings(c.row), c.findings) << Utf16ToUtf8(c.row);
    EXPECT_EQ(DamageText(cases[0].findings),
              u"файл повреждён: Page 5: btreeInitPage() returns error code 11 (и ещё нарушений: "
              u"1)");

    // A real file with pages overwritten.
    const std::filesystem::path dir = MakeTempDir("kvjournal-damaged");
    const std::u16string path = Utf8ToUtf16((dir / "journal.db").string());
    {
        CJournalWriter writer;
        writer.Start({path});
        for (int i = 0; i < 2000; ++i)
            writer.Post(Event(JournalKind::CardOn, i, std::u16string(40, u'a')));
        ASSERT_TRUE(writer.Flush(10000));
    }
    {
        std::fstream f(dir / "journal.db", std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(4096 * 6);
        f << std::string(4096 * 3, '\x5A');
    }
    CJournalDb db;
    std::u16string error;
    EXPECT_FALSE(db.Open(path, error));
    EXPECT_EQ(error.find(u"***"), std::u16string::npos) << Utf16ToUtf8(error);
    EXPECT_EQ(error.rfind(u"файл повреждён: ", 0), 0u) << Utf16ToUtf8(error);
    EXPECT_GT(error.size(), std::u16string(u"файл повреждён: ").size());
    RemoveTempDir(dir);
}
