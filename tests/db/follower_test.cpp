// The station following the locker file: another process (the sqlite3 command, as the
// management program would) changes the file while the follower runs; every change reaches
// the model, and the model says what the window has to show again. The file deleted, replaced
// by another file or by something that is no database: said, the last picture kept, and the
// writer and the key reader go on with the file at the path.
#include "common/commands.h"
#include "db/key_table_reader.h"
#include "db/locker_follower.h"
#include "db/locker_writer.h"
#include "tests/db/db_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

constexpr int kNews = ID_LOCKER_FILE_CHANGED;
constexpr int kPollMs = 40;

class FollowerTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        MakeFile(m_lockerPath, "Первый");
        std::u16string error;
        ASSERT_TRUE(OpenAndLoad(m_db, error)) << U8(error.c_str());
        m_follower.Start(Utf8ToUtf16(m_lockerPath).c_str(), kPollMs);
        // The first round reads the file whole: the same picture as the load's.
        LockerFileNews news;
        ASSERT_TRUE(WaitForPicture(news));
        EXPECT_FALSE(m_db.ReplacePicture(std::move(news.picture)).Any());
    }
    void TearDown() override {
        m_follower.Stop();
        DbTest::TearDown();
    }

    // Two sheets: lockers 1-3 on sheet 1 (named `first`), 4 on sheet 2.
    void MakeFile(const std::string& path, const std::string& first) {
        lockerdb::LockerDbMaker maker;
        ASSERT_TRUE(maker.Create(path)) << maker.Error();
        ASSERT_TRUE(maker.SetMapSize(800, 600));
        ASSERT_TRUE(maker.AddSheet({1, first, 1}));
        ASSERT_TRUE(maker.AddSheet({2, "Второй", 2}));
        for (int n = 1; n <= 4; ++n) {
            lockerdb::BoxRow box;
            box.N = n;
            box.caption = "A" + std::to_string(n);
            box.left = 60 * n;
            box.top = 40;
            box.width = 50;
            box.height = 30;
            box.flags = n == 2 ? 0x22 : 0;
            box.status = 1;
            box.sheet = n <= 3 ? 1 : 2;
            ASSERT_TRUE(maker.AddBox(box));
        }
        ASSERT_TRUE(maker.AddKeys({"AA AA AA AA AA AA AA AA", "", "", "", "", "", ""}));
    }

    // The management program's change, made by another process.
    static void Change(const std::string& path, const std::string& sql) {
        const std::string command = "sqlite3 '" + path + "' \"" + sql + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Takes news until it holds a picture; a generous limit, the budget is the benchmark's.
    bool WaitForPicture(LockerFileNews& out, int limitMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        LockerFileNews gathered;
        while (std::chrono::steady_clock::now() < end) {
            LockerFileNews news;
            if (m_follower.Take(news)) {
                gathered.fileReplaced = gathered.fileReplaced || news.fileReplaced;
                gathered.logoChanged = gathered.logoChanged || news.logoChanged;
                if (news.troubleChanged) {
                    gathered.trouble = news.trouble;
                    gathered.troubleChanged = true;
                }
                if (news.hasPicture) {
                    gathered.picture = std::move(news.picture);
                    gathered.hasPicture = true;
                    out = std::move(gathered);
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        out = std::move(gathered);
        return false;
    }

    // Takes news until its trouble text satisfies `wanted`.
    template <typename Wanted> bool WaitForTrouble(Wanted wanted, LockerFileNews& out) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            LockerFileNews news;
            if (m_follower.Take(news) && news.troubleChanged && wanted(news.trouble)) {
                out = std::move(news);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    CLockerDb m_db;
    CLockerFollower m_follower{&m_target, kNews};
};

TEST_F(FollowerTest, EachChangeOfTheManagementProgramReachesTheModel) {
    struct Case {
        const char* what;
        const char* sql;
        bool mapSize, pages, layout;
        std::vector<int> boxes; // changed states on sheet 1
    };
    const Case cases[] = {
        {"Flags cleared", "UPDATE Boxes SET Flags = 0 WHERE N = 2;", false, false, false, {1}},
        {"Status", "UPDATE Boxes SET Status = 2 WHERE N = 3;", false, false, false, {2}},
        {"two states",
         "UPDATE Boxes SET Status = 16 WHERE N IN (1, 3);",
         false,
         false,
         false,
         {0, 2}},
        {"caption", "UPDATE Boxes SET Caption = 'Б7' WHERE N = 1;", false, false, true, {}},
        {"place", "UPDATE Boxes SET BoxLeft = 300 WHERE N = 3;", false, false, true, {}},
        {"removed locker", "DELETE FROM Boxes WHERE N = 2;", false, false, true, {}},
        {"new sheet", "INSERT INTO Sheets VALUES (3, 'Третий', 3);", false, true, false, {}},
        {"sheet renamed", "UPDATE Sheets SET name = 'Новый' WHERE id = 2;", false, true, false, {}},
        {"sheets reordered",
         "UPDATE Sheets SET SheetOrder = 0 WHERE id = 3;",
         false,
         true,
         false,
         {}},
        {"sheet removed", "DELETE FROM Sheets WHERE id = 2;", false, true, false, {}},
        {"map size", "UPDATE CommonData SET MapWidth = 1200;", true, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Change(m_lockerPath, c.sql);
        LockerFileNews news;
        ASSERT_TRUE(WaitForPicture(news));
        const PictureChange change = m_db.ReplacePicture(std::move(news.picture));
        EXPECT_EQ(change.mapSize, c.mapSize);
        EXPECT_EQ(change.pages, c.pages);
        const SheetBoxChange* first = nullptr;
        for (const SheetBoxChange& s : change.sheets)
            if (s.sheetId == 1)
                first = &s;
        if (c.layout || !c.boxes.empty()) {
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->layout, c.layout);
            EXPECT_EQ(first->boxes, c.boxes);
        } else {
            EXPECT_EQ(first, nullptr);
        }
    }
    // The model is the file's: what the cases left.
    Box box;
    EXPECT_EQ(m_db.FindLocker(2, box), 0);
    ASSERT_EQ(m_db.FindLocker(1, box), 1);
    EXPECT_EQ(std::u16string(box.Caption), u"Б7");
    EXPECT_EQ(box.Status, 16);
    ASSERT_EQ(m_db.FindLocker(3, box), 1);
    EXPECT_EQ(box.left, 300);
    std::vector<SheetInfo> sheets;
    ASSERT_EQ(m_db.ListSheets(sheets), 2);
    EXPECT_EQ(sheets[0].id, 3);
    EXPECT_EQ(sheets[1].id, 1);
    EXPECT_EQ(m_db.MapWidth(), 1200);
    EXPECT_EQ(m_db.FindLocker(4, box), 0); // its sheet went
}

TEST_F(FollowerTest, NothingChangedMeansNoReadAndNoNews) {
    const uint64_t reads = m_follower.Reads();
    m_target.Take();
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * kPollMs));
    EXPECT_GE(m_follower.Rounds(), 5u);
    EXPECT_EQ(m_follower.Reads(), reads);
    EXPECT_EQ(m_target.Count(kNews), 0);
    LockerFileNews news;
    EXPECT_FALSE(m_follower.Take(news));
}

TEST_F(FollowerTest, AChangeUnderALongLockIsReadOnceTheLockGoes) {
    // The management program holds the file for a while and changes a row meanwhile.
    const std::string script = "sqlite3 '" + m_lockerPath +
                               "' \"BEGIN EXCLUSIVE; UPDATE Boxes SET Status = 2 WHERE N = 1; "
                               "SELECT 1 FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                               "SELECT x + 1 FROM c WHERE x < 3000000) SELECT count(*) FROM c); "
                               "COMMIT;\" >/dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);
    LockerFileNews news;
    ASSERT_TRUE(WaitForPicture(news));
    EXPECT_TRUE(news.trouble.empty());
    EXPECT_FALSE(news.troubleChanged); // a busy file is no trouble, only a later look
    m_db.ReplacePicture(std::move(news.picture));
    Box box;
    m_db.FindLocker(1, box);
    EXPECT_EQ(box.Status, 2);
}

TEST_F(FollowerTest, AFileDeletedThenPutBackIsSaidAndFollowedAgain) {
    const std::string kept = m_lockerPath + ".kept";
    std::filesystem::rename(m_lockerPath, kept);
    LockerFileNews news;
    ASSERT_TRUE(WaitForTrouble(
        [](const std::u16string& t) { return t.find(u"не найден") != std::u16string::npos; },
        news));
    EXPECT_NE(U8(news.trouble.c_str()).find(m_lockerPath), std::string::npos);
    EXPECT_FALSE(news.hasPicture); // the last good picture stays

    // The file comes back (a restored backup), changed meanwhile.
    Change(kept, "UPDATE Boxes SET Status = 32 WHERE N = 4;");
    std::filesystem::rename(kept, m_lockerPath);
    ASSERT_TRUE(WaitForPicture(news));
    EXPECT_TRUE(news.troubleChanged);
    EXPECT_TRUE(news.trouble.empty());
    m_db.ReplacePicture(std::move(news.picture));
    Box box;
    m_db.FindLocker(4, box);
    EXPECT_EQ(box.Status, 32);
}

TEST_F(FollowerTest, AFileThatIsNoDatabaseIsSaidWithTheLibrarysReason) {
    const std::string other = m_lockerPath + ".new";
    std::ofstream(other) << std::string(4096, 'x');
    std::filesystem::rename(other, m_lockerPath);
    LockerFileNews news;
    ASSERT_TRUE(WaitForTrouble([](const std::u16string& t) { return !t.empty(); }, news));
    EXPECT_NE(U8(news.trouble.c_str())
                  .find("не читается: файл на месте базы не является базой данных: верните на его "
                        "место файл базы (file is not a database)"),
              std::string::npos)
        << U8(news.trouble.c_str());
    EXPECT_FALSE(news.hasPicture);
    Box box;
    EXPECT_EQ(m_db.FindLocker(1, box), 1); // the model keeps the last good picture
}

// Another file moved over the locker file (a backup put back, a copy from another desk): the
// map shows the new file, and a card's write lands in it, not in the file that went.
TEST_F(FollowerTest, AReplacedFileIsFollowedWrittenAndItsKeysRead) {
    CLockerWriter writer;
    CKeyTableReader keys;
    std::u16string error;
    const std::u16string path = Utf8ToUtf16(m_lockerPath);
    ASSERT_TRUE(writer.Open(path.c_str(), error));
    ASSERT_TRUE(keys.Open(path.c_str(), error));
    KeyTable before;
    ASSERT_TRUE(keys.LoadKeyTable(before, error));

    const std::string other = m_lockerPath + ".new";
    MakeFile(other, "Из копии");
    Change(other, "UPDATE Crypt SET Key0 = '01 02 03 04 05 06 07 08';");
    std::filesystem::rename(other, m_lockerPath);

    LockerFileNews news;
    ASSERT_TRUE(WaitForPicture(news));
    EXPECT_TRUE(news.fileReplaced);
    const PictureChange change = m_db.ReplacePicture(std::move(news.picture));
    EXPECT_TRUE(change.pages);
    std::vector<SheetInfo> sheets;
    m_db.ListSheets(sheets);
    EXPECT_EQ(std::u16string(sheets[0].name), u"Из копии");

    ASSERT_NE(writer.Submit(CardLockerWrite(3, 0, 1, 5)), 0u); // occupied, a low battery
    EXPECT_TRUE(writer.Finish(5000).empty());
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 3;"), 2);
    EXPECT_EQ(QueryInt("SELECT Flags FROM Boxes WHERE N = 3;"), 5);

    KeyTable after;
    ASSERT_TRUE(keys.LoadKeyTable(after, error));
    const uint8_t wanted[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(after.key[0], wanted, 8), 0);
}

// A write asked for while no file is at the path waits for one, and is not lost.
TEST_F(FollowerTest, AWriteWhileTheFileIsAwayWaitsForItsReturn) {
    CLockerWriter writer;
    std::u16string error;
    ASSERT_TRUE(writer.Open(Utf8ToUtf16(m_lockerPath).c_str(), error));
    const std::string kept = m_lockerPath + ".kept";
    std::filesystem::rename(m_lockerPath, kept);
    ASSERT_NE(writer.Submit(CardLockerWrite(1, 0, 1, 0)), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(writer.PendingLockers(), std::vector<int32_t>{1});
    std::filesystem::rename(kept, m_lockerPath);
    EXPECT_TRUE(writer.Finish(5000).empty());
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 1;"), 2);
}

// The waiting write names the file's whole path, however deep the folder.
TEST_F(FollowerTest, TheWaitingReasonNamesALongPathWhole) {
    std::filesystem::path folder = std::filesystem::path(m_lockerPath).parent_path();
    for (int i = 0; i < 4; ++i)
        folder /= std::string(100, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "qmlocks.db").string();
    std::filesystem::copy_file(m_lockerPath, path);

    struct Reasons : LockerWriteListener {
        std::mutex mutex;
        std::vector<std::u16string> waiting;
        void OnWriteOutcome(const WriteOutcome& outcome) override {
            std::lock_guard<std::mutex> lock(mutex);
            if (outcome.state == WriteState::Waiting)
                waiting.push_back(outcome.reason);
        }
    } reasons;
    CLockerWriter writer;
    writer.AddListener(&reasons);
    std::u16string error;
    ASSERT_TRUE(writer.Open(Utf8ToUtf16(path).c_str(), error));
    std::filesystem::rename(path, path + ".kept");
    ASSERT_NE(writer.Submit(CardLockerWrite(1, 0, 1, 0)), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::rename(path + ".kept", path);
    writer.Finish(5000);
    writer.RemoveListener(&reasons);
    std::lock_guard<std::mutex> lock(reasons.mutex);
    ASSERT_FALSE(reasons.waiting.empty());
    EXPECT_NE(U8(reasons.waiting.front().c_str()).find(path), std::string::npos)
        << U8(reasons.waiting.front().c_str());
}

} // namespace

// A logo far over any bound: the follower tells a new one by its size and first bytes, and
// reads no more of it than those (the library's own memory shows what was read).
TEST_F(FollowerTest, AHugeLogoIsToldApartByItsFirstBytesOnly) {
    constexpr int kLogo = 48 << 20;
    const std::string logo = "zeroblob(" + std::to_string(kLogo) + ")";
    Change(m_lockerPath, "DELETE FROM Logo; INSERT INTO Logo VALUES (" + logo + ");");
    int64_t before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    LockerFileNews news;
    ASSERT_TRUE(WaitForPicture(news));
    EXPECT_TRUE(news.logoChanged);
    EXPECT_LT(sqlite3_memory_highwater(0) - before, int64_t{8} << 20) << "the logo was read whole";
    // The same size, another first byte: another logo.
    // Made a text by the concatenation: its length would read it whole.
    Change(m_lockerPath, "UPDATE Logo SET Picture = x'01' || substr(Picture, 2);");
    before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    ASSERT_TRUE(WaitForPicture(news));
    EXPECT_TRUE(news.logoChanged);
    EXPECT_LT(sqlite3_memory_highwater(0) - before, int64_t{8} << 20) << "the logo was read whole";
}
