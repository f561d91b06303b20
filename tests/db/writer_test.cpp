// The write-back: a locker's Status and Flags, written by the writer's own thread, never lost
// while another program holds the file, never written twice, never into another locker's row.
#include "db/write_order.h"
#include "db_fixture.h"
#include "tests/support/outcome_log.h"
#include "tests/support/query_int.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#ifndef _WIN32
#include "tests/support/lock_holder.h"
#include "tests/support/small_file_system.h"
#endif

using namespace std::chrono_literals;

TEST(CardLockerWrite, StatusFromTheOccupiedCountAndBatteryBitsOverTheFlags) {
    struct Case {
        int64_t flags;
        int occupied, battery;
        int64_t wantFlags;
        int wantStatus;
    } cases[] = {
        {0x00, 3, 0, 0x00, 2},
        {0x00, 0, 5, 0x05, 1},
        {0x05, 1, 0, 0x05, 2},                   // a zero battery state never clears the bits
        {0x00, 0, 0x12, 0x02, 1},                // only bits 0-3 are taken
        {0x32, 0, 5, 0x35, 1},                   // bits 4 and up stay as they were read
        {1099511627775, 0, 2, 1099511627762, 1}, // all 64 bits are carried
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags * 10000 + c.occupied * 100 + c.battery);
        const LockerWrite w = CardLockerWrite(17, c.flags, c.occupied, c.battery);
        EXPECT_EQ(w.locker, 17);
        EXPECT_EQ(w.Flags, c.wantFlags);
        EXPECT_EQ(w.Status, c.wantStatus);
        EXPECT_EQ(CombineFlags(c.flags, w.battery), c.wantFlags);
        EXPECT_FALSE(w.seen.inPicture);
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
    const uint64_t request = m_writer.Submit(CardLockerWrite(5, 0, 1, 3));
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

// The management program removed the locker after the station loaded the map: nothing is
// written. It entered the number a second time: the statement by number writes both rows,
// each keeping its own Flags bits 4 and up, and the outcome says how many rows it wrote.
TEST_F(WriterTest, ALockerGoneWritesNothingANumberOnTwoRowsWritesBoth) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("DELETE FROM Boxes WHERE N = 5;"
                             "INSERT INTO Boxes SELECT * FROM Boxes WHERE N = 17;"
                             "UPDATE Boxes SET Flags = 0x42 WHERE rowid = "
                             "(SELECT max(rowid) FROM Boxes WHERE N = 17);"
                             "DELETE FROM WriteLog;"));
    m_maker.Close();
    OpenWriter();
    const uint64_t gone = m_writer.Submit(CardLockerWrite(5, 0, 1, 0));
    const uint64_t twice = m_writer.Submit(CardLockerWrite(17, 0x30, 0, 1));
    ASSERT_TRUE(m_log.WaitFor(gone, WriteState::Failed));
    ASSERT_TRUE(m_log.WaitFor(twice, WriteState::Saved));
    EXPECT_EQ(U8(m_log.Of(gone).back().reason.c_str()), "шкафчика 5 больше нет в базе");
    EXPECT_EQ(m_log.Of(twice).back().rows, 2);
    EXPECT_EQ(QueryInt("SELECT count(*) FROM Boxes WHERE N = 17 AND Status = 1;"), 2);
    EXPECT_EQ(QueryInt("SELECT Flags FROM Boxes WHERE N = 17 ORDER BY rowid LIMIT 1;"), 0x31);
    EXPECT_EQ(QueryInt("SELECT Flags FROM Boxes WHERE N = 17 ORDER BY rowid DESC LIMIT 1;"), 0x41);
    EXPECT_EQ(Writes(17), 2);
    EXPECT_EQ(Writes(5), 0);
}

// A write the file refuses for good fails at once, in words the desk can act on, with the
// database's own after them.
TEST_F(WriterTest, AWriteTheFileRefusesForGoodFailsAtOnce) {
    struct Case {
        const char* name;
        const char* change;
        const char* reason;
    } cases[] = {
        {"a trigger that aborts",
         "CREATE TRIGGER Refuse BEFORE UPDATE ON Boxes BEGIN "
         "SELECT RAISE(ABORT, 'locker 5 is kept by the office'); END;",
         "база отказала в записи: её правило не допускает это изменение; проверьте шкафчик в "
         "программе управления (locker 5 is kept by the office)"},
        {"no Flags column",
         "ALTER TABLE Boxes RENAME TO Boxes0;"
         "CREATE TABLE Boxes AS SELECT N, Caption, Status, SheetN FROM Boxes0;",
         "в таблице базы нет нужного столбца: файл сделан другой версией программы управления; "
         "откройте и сохраните его в ней (no such column: Flags)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_maker.Create(m_lockerPath));
        ASSERT_TRUE(m_maker.Exec(c.change)) << m_maker.Error();
        m_maker.Close();
        OutcomeLog log;
        CLockerWriter writer;
        writer.AddListener(&log);
        std::u16string error;
        ASSERT_TRUE(writer.Open(Utf8ToUtf16(m_lockerPath).c_str(), error));
        const uint64_t request = writer.Submit(CardLockerWrite(5, 0, 1, 0));
        ASSERT_TRUE(log.WaitFor(request, WriteState::Failed));
        EXPECT_EQ(log.StatesOf(request), std::vector<WriteState>{WriteState::Failed});
        EXPECT_EQ(U8(log.Of(request).back().reason.c_str()), c.reason);
        EXPECT_TRUE(writer.PendingLockers().empty());
        writer.RemoveListener(&log);
        ASSERT_TRUE(m_maker.Create(m_lockerPath));
        ASSERT_TRUE(m_maker.Exec("DROP TRIGGER IF EXISTS Refuse;")) << m_maker.Error();
    }
}

#ifndef _WIN32
// A full disk, a folder made read-only, a file that for a while is not the database: the
// write waits as behind a lock, says why, and lands once the trouble has passed.
TEST_F(WriterTest, APassingFailureWaitsAndTheWriteLandsWhenItPasses) {
    struct Case {
        const char* name;
        const char* words;   // the desk's words for it
        const char* library; // the library's, in parentheses after them
    } cases[] = {
        {"a full disk", "на диске с файлом базы нет места", "(database or disk is full)"},
        {"a read-only folder", "открыты только для чтения",
         "(attempt to write a readonly database)"},
        {"a text file moved over the database", "не является базой данных",
         "(file is not a database)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::filesystem::path dir = m_dir / ("case" + std::to_string(&c - cases));
        std::filesystem::create_directories(dir);
        std::unique_ptr<SmallFileSystem> small;
        std::unique_ptr<BindMount> bind;
        if (name == "a full disk") {
            small = std::make_unique<SmallFileSystem>(dir, "size=512k");
            if (!small->Mounted())
                continue; // no tmpfs without the right to mount
        } else if (name == "a read-only folder") {
            bind = std::make_unique<BindMount>(dir);
            if (!bind->Mounted())
                continue;
        }
        const std::string path = (dir / "qmlocks.db").string();
        std::filesystem::copy_file(m_lockerPath, path);
        // A mount is made read-only only while no file on it is open for writing: the folder
        // is read-only when the writer opens the file, and writable again later.
        if (bind)
            ASSERT_TRUE(bind->SetReadOnly(true));
        OutcomeLog log;
        CLockerWriter writer;
        writer.AddListener(&log);
        std::u16string error;
        ASSERT_TRUE(writer.Open(Utf8ToUtf16(path).c_str(), error)) << U8(error.c_str());

        const std::filesystem::path away = dir / "away.db";
        if (small) {
            small->Fill(dir / "filler");
        } else if (!bind) {
            std::filesystem::rename(path, away);
            std::ofstream(path) << std::string(2048, 'x');
        }
        const uint64_t request = writer.Submit(CardLockerWrite(5, 0, 1, 0));
        ASSERT_TRUE(log.WaitFor(request, WriteState::Waiting));
        const std::string reason = U8(log.Of(request).back().reason.c_str());
        EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.library), std::string::npos) << reason;
        EXPECT_EQ(writer.PendingLockers(), std::vector<int32_t>{5});

        if (small)
            std::filesystem::remove(dir / "filler");
        else if (bind)
            ASSERT_TRUE(bind->SetReadOnly(false));
        else
            std::filesystem::rename(away, path);
        ASSERT_TRUE(log.WaitFor(request, WriteState::Saved));
        EXPECT_EQ(log.StatesOf(request).back(), WriteState::Saved);
        for (const WriteState state : log.StatesOf(request))
            EXPECT_NE(state, WriteState::Failed);
        EXPECT_EQ(::QueryInt(path, "SELECT Status FROM Boxes WHERE N = 5;"), 2);
        EXPECT_EQ(::QueryInt(path, "SELECT count(*) FROM WriteLog WHERE N = 5;"), 1);
        writer.Finish(0);
        writer.RemoveListener(&log);
    }
}
#endif

#ifndef _WIN32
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
    const uint64_t first = m_writer.Submit(CardLockerWrite(5, 0, 1, 1));
    const uint64_t other = m_writer.Submit(CardLockerWrite(17, 0x30, 0, 0));
    ASSERT_TRUE(m_log.WaitFor(first, WriteState::Waiting));
    ASSERT_TRUE(m_log.WaitFor(other, WriteState::Waiting)); // the lock is the whole file's
    EXPECT_EQ(U8(m_log.Of(first).back().reason.c_str()),
              "файл базы занят другой программой: станция ждёт, пока он освободится (database "
              "is locked)");
    // The same locker's card laid again, then a third time, while the file is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().holdMs / 4));
    const uint64_t second = m_writer.Submit(CardLockerWrite(5, 0, 0, 0x01));
    const uint64_t last = m_writer.Submit(CardLockerWrite(5, 0, 1, 0x02));
    LockerWrite pending;
    ASSERT_TRUE(m_writer.Pending(5, pending));
    EXPECT_EQ(pending.Flags, 0x02);
    // A normal battery laid after a low one keeps the low one, which the row has not had yet.
    const uint64_t newest = m_writer.Submit(CardLockerWrite(5, 0, 1, 0));
    ASSERT_TRUE(m_writer.Pending(5, pending));
    EXPECT_EQ(pending.battery, 0x02);

    holder.WaitReleased();
    ASSERT_TRUE(m_log.WaitFor(newest, WriteState::Saved));
    ASSERT_TRUE(m_log.WaitFor(other, WriteState::Saved));
    EXPECT_EQ(m_log.StatesOf(first).back(), WriteState::Replaced);
    EXPECT_EQ(m_log.StatesOf(second), std::vector<WriteState>{WriteState::Replaced});
    EXPECT_EQ(m_log.StatesOf(last), std::vector<WriteState>{WriteState::Replaced});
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
    const uint64_t request = m_writer.Submit(CardLockerWrite(17, 0x30, 1, 0));
    ASSERT_NE(m_writer.Submit(CardLockerWrite(5, 0, 1, 0)), 0u);
    EXPECT_EQ(m_writer.Finish(300), (std::vector<int32_t>{5, 17}));
    EXPECT_EQ(m_log.StatesOf(request).back(), WriteState::Failed);
    EXPECT_EQ(U8(m_log.Of(request).back().reason.c_str()),
              "программа закрыта, пока база была недоступна");
    EXPECT_EQ(m_writer.Submit(CardLockerWrite(5, 0, 0, 0)), 0u); // nothing is taken any more
    holder.WaitReleased();
    EXPECT_EQ(QueryInt("SELECT count(*) FROM WriteLog;"), 0);
}

// The grace is used: a lock let go within it still lets the write land before the end.
TEST_F(WriterTest, FinishWaitsForAWriteThatLandsWithinTheGrace) {
    OpenWriter();
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_lockerPath, "immediate", 300));
    const uint64_t request = m_writer.Submit(CardLockerWrite(5, 0, 1, 0));
    EXPECT_TRUE(m_writer.Finish(CLockerWriter::kShutdownGraceMs).empty());
    EXPECT_EQ(m_log.StatesOf(request).back(), WriteState::Saved);
    EXPECT_EQ(Writes(5), 1);
}
#endif

// A sheet id listed twice shows the one row on both pages: its card writes that row. Two rows
// with one number are found in the file by the write, never in the map's copies.
TEST_F(WriterTest, RowsAreCountedInTheFileNotInTheMapsCopies) {
    ASSERT_TRUE(m_maker.Create(m_lockerPath));
    ASSERT_TRUE(m_maker.Exec("CREATE TABLE S2 AS SELECT * FROM Sheets; DROP TABLE Sheets;"
                             "CREATE TABLE Sheets (id INTEGER, name TEXT, SheetOrder INTEGER);"
                             "INSERT INTO Sheets VALUES (1, 'a', 1), (1, 'b', 2);"));
    m_maker.Close();
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    Box seen;
    EXPECT_EQ(db.FindLocker(17, seen), 2); // one row, on two pages
    OpenWriter();
    const uint64_t request = m_writer.Submit(CardWriteFromPicture(&seen, 17, 2, 5));
    ASSERT_TRUE(m_log.WaitFor(request, WriteState::Saved));
    EXPECT_EQ(QueryInt("SELECT Status * 100 + Flags FROM Boxes WHERE N = 17;"), 253);
    const WriteOutcome saved = m_log.Of(request).back();
    ASSERT_TRUE(db.ApplySavedWrite(CardLockerWrite(17, saved.Flags, 1, 0)));
    for (const Sheet& sheet : db.Sheets())
        EXPECT_EQ(sheet.boxes.at(1).Flags, 0x35) << "both pages show the row";
}

// The row as the file holds it inside the write's transaction, changed by the management
// program (a connection of its own) after the card was read: the card's battery (non-zero
// replaces bits 0-3) lands over the file's Flags, never over the copy of the loaded map.
TEST_F(WriterTest, FlagsAreCombinedWithTheRowInTheFile) {
    struct Case {
        const char* name;
        int64_t before; // the row when the map was loaded and the card read
        int battery;
        int64_t changed; // the row's Flags set by the other program after the read
        int64_t want;
    } cases[] = {
        {"battery cleared, normal card", 2, 0, 0, 0},
        {"bit 5 set, bit 4 cleared", 0x10, 0, 0x20, 0x20},
        {"bits 4 and up changed, low card", 0x32, 5, 0x42, 0x45},
        {"battery cleared, low card", 0x32, 5, 0x30, 0x35},
        {"all 40 bits, normal card", 0, 0, 1099511627775, 1099511627775},
        {"all 40 bits, low card", 1099511627775, 3, 1099511627775, 1099511627763},
        {"bit 62 and a low battery kept", 0, 0, 0x4000000000000002, 0x4000000000000002},
        {"unchanged", 0x35, 0, 0x35, 0x35},
    };
    OpenWriter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_maker.Create(m_lockerPath));
        ASSERT_TRUE(m_maker.Exec(
            "UPDATE Boxes SET Status = 0, Flags = " + std::to_string(c.before) + " WHERE N = 5;"));
        CLockerDb db;
        std::u16string error;
        ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
        Box seen;
        ASSERT_EQ(db.FindLocker(5, seen), 1);
        EXPECT_EQ(seen.Flags, c.before);
        const LockerWrite write = CardWriteFromPicture(&seen, 5, 1, c.battery);
        ASSERT_TRUE(m_maker.Exec("UPDATE Boxes SET Flags = " + std::to_string(c.changed) +
                                 " WHERE N = 5;"));
        m_maker.Close();
        const uint64_t request = m_writer.Submit(write);
        ASSERT_TRUE(m_log.WaitFor(request, WriteState::Saved));
        const WriteOutcome saved = m_log.Of(request).back();
        EXPECT_EQ(saved.Status, 2);
        EXPECT_EQ(saved.Flags, c.want) << "the outcome carries what was written";
        EXPECT_TRUE(saved.seen.inPicture);
        EXPECT_EQ(saved.seen.Flags, c.before);
        sqlite3* file = nullptr;
        ASSERT_EQ(sqlite3_open(m_lockerPath.c_str(), &file), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(file, "SELECT Status, Flags FROM Boxes WHERE N = 5;", -1, &st,
                                     nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 2);
        EXPECT_EQ(sqlite3_column_int64(st, 1), c.want);
        sqlite3_finalize(st);
        sqlite3_close(file);
    }
}

#ifndef _WIN32
// An office change committed while a card's write waits: the card was read before it, so the
// office's Status, and battery bits it cleared, are kept; what is left of the card is written,
// and the write gives way (told, with what the file holds now) when nothing is.
TEST_F(WriterTest, AWriteThatWaitedGivesWayToAChangeMadeAfterItsCard) {
    struct Case {
        const char* name;
        const char* change; // committed by the holder at its release
        int occupied, battery;
        bool saved;
        int want; // Status * 1000 + Flags in the file at the end
    } cases[] = {
        {"bits 4 and up: combined", "UPDATE Boxes SET Flags = 0x72 WHERE N = 17;", 1, 5, true,
         2117},
        {"Status set by the office: kept", "UPDATE Boxes SET Status = 32 WHERE N = 17;", 1, 0,
         false, 32050},
        {"Status set by the office, low card: its battery only",
         "UPDATE Boxes SET Status = 32 WHERE N = 17;", 1, 5, true, 32053},
        {"the card's own Status: nothing to give way", "UPDATE Boxes SET Status = 2 WHERE N = 17;",
         1, 0, true, 2050},
        {"the office frees it, the card says occupied: kept",
         "UPDATE Boxes SET Status = 1 WHERE N = 17;", 1, 0, false, 1050},
        {"the office occupies it, the card says free: kept",
         "UPDATE Boxes SET Status = 2 WHERE N = 17;", 0, 0, false, 2050},
        {"battery cleared by the office, low card: its Status only",
         "UPDATE Boxes SET Flags = 0x30 WHERE N = 17;", 0, 5, true, 1048},
        {"battery cleared by the office, normal card: written",
         "UPDATE Boxes SET Flags = 0x30 WHERE N = 17;", 1, 0, true, 2048},
        {"battery bits set by the office, low card: its Status only",
         "UPDATE Boxes SET Flags = 0x33 WHERE N = 17;", 0, 5, true, 1051},
        {"Status and battery by the office: kept",
         "UPDATE Boxes SET Status = 32, Flags = 0x30 WHERE N = 17;", 1, 5, false, 32048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_maker.Create(m_lockerPath));
        ASSERT_TRUE(m_maker.Exec("UPDATE Boxes SET Status = 16, Flags = 0x32 WHERE N = 17;"));
        m_maker.Close();
        std::filesystem::remove(m_lockerPath + ".desk-order");
        CLockerDb db;
        std::u16string error;
        ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
        Box seen;
        ASSERT_EQ(db.FindLocker(17, seen), 1);
        CLockerWriter writer;
        OutcomeLog log;
        writer.AddListener(&log);
        ASSERT_TRUE(writer.Open(Utf8ToUtf16(m_lockerPath).c_str(), error));
        LockHolder holder;
        ASSERT_TRUE(holder.Start(m_lockerPath, "immediate", 600, c.change));
        const uint64_t request =
            writer.Submit(CardWriteFromPicture(&seen, 17, c.occupied, c.battery));
        ASSERT_TRUE(log.WaitFor(request, WriteState::Waiting));
        holder.WaitReleased();
        ASSERT_TRUE(log.WaitFor(request, c.saved ? WriteState::Saved : WriteState::Replaced));
        const WriteOutcome last = log.Of(request).back();
        EXPECT_EQ(last.Status * 1000 + last.Flags, c.want) << "the outcome tells the file's row";
        if (!c.saved) {
            const std::string reason = U8(last.reason.c_str());
            EXPECT_EQ(reason.rfind("состояние с карты не записано: после проверки карты шкафчик "
                                   "изменён другой программой;",
                                   0),
                      0u)
                << reason;
            EXPECT_NE(reason.find("; в базе сейчас: "), std::string::npos) << reason;
        }
        EXPECT_EQ(QueryInt("SELECT Status * 1000 + Flags FROM Boxes WHERE N = 17;"), c.want);
    }
}

// Two desks on one file: the later card's state is the one the row keeps, whichever desk gets
// the lock first, and a low battery that an older card reported stays (no later card reported
// one). The office holds the file while both cards wait.
TEST_F(WriterTest, TwoDesksLandInCardOrderNotLockOrder) {
    OpenWriter();
    m_writer.SetDeskName(u"A");
    CLockerWriter other;
    OutcomeLog otherLog;
    other.SetDeskName(u"B");
    other.AddListener(&otherLog);
    std::u16string error;
    ASSERT_TRUE(other.Open(Utf8ToUtf16(m_lockerPath).c_str(), error));
    // Without a hold: desk B's newer card lands first; desk A's older one gives way.
    LockerWrite newer = CardLockerWrite(5, 0, 0, 0), older = CardLockerWrite(5, 0, 1, 0);
    newer.readAt = 2'000'000;
    older.readAt = 1'000'000;
    const uint64_t b = other.Submit(newer);
    ASSERT_TRUE(otherLog.WaitFor(b, WriteState::Saved));
    const uint64_t a = m_writer.Submit(older);
    ASSERT_TRUE(m_log.WaitFor(a, WriteState::Replaced));
    EXPECT_EQ(U8(m_log.Of(a).back().reason.c_str()),
              "состояние с карты не записано: в базе состояние с карты, проверенной позже; в "
              "базе сейчас: свободен, норма (Status = 1, Flags = 0)");
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 5;"), 1);

    // Behind a hold, each order of the lock: the client checks in at desk A (low battery),
    // then out at desk B.
    for (bool newerFirst : {true, false}) {
        SCOPED_TRACE(newerFirst ? "the newer card submitted first" : "the older card first");
        ASSERT_TRUE(m_maker.Create(m_lockerPath));
        ASSERT_TRUE(m_maker.Exec("UPDATE Boxes SET Status = 1, Flags = 0x10 WHERE N = 17;"));
        m_maker.Close();
        LockHolder holder;
        ASSERT_TRUE(holder.Start(m_lockerPath, "exclusive", 800));
        const int64_t now = CardReadTimeNow();
        LockerWrite checkIn = CardLockerWrite(17, 0x10, 1, 3),
                    checkOut = CardLockerWrite(17, 0x10, 0, 0);
        checkIn.readAt = now;
        checkOut.readAt = now + 900;
        uint64_t in = 0, out = 0;
        if (newerFirst) {
            out = other.Submit(checkOut);
            in = m_writer.Submit(checkIn);
        } else {
            in = m_writer.Submit(checkIn);
            out = other.Submit(checkOut);
        }
        holder.WaitReleased();
        ASSERT_TRUE(otherLog.WaitFor(out, WriteState::Saved));
        ASSERT_TRUE(m_log.WaitFor(in, WriteState::Saved));
        EXPECT_EQ(QueryInt("SELECT Status * 1000 + Flags FROM Boxes WHERE N = 17;"), 1019);
    }
}

// The file replaced while the writer has the old one open: the row at card time is read from
// the file now at the path, so the card does not give way to a change that never happened.
TEST_F(WriterTest, TheRowAtCardTimeComesFromTheFileNowAtThePath) {
    OpenWriter();
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    Box seen;
    ASSERT_EQ(db.FindLocker(17, seen), 1); // Status 16 in the old file
    const std::string replacement = m_lockerPath + ".new";
    std::filesystem::copy_file(m_lockerPath, replacement);
    ::QueryInt(replacement, "UPDATE Boxes SET Status = 1 WHERE N = 17;");
    std::filesystem::rename(replacement, m_lockerPath);
    const uint64_t request = m_writer.Submit(CardWriteFromPicture(&seen, 17, 1, 0));
    ASSERT_TRUE(m_log.WaitFor(request, WriteState::Saved))
        << U8(m_log.Of(request).back().reason.c_str());
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 17;"), 2);
}

// The desk's own write that the picture does not show yet is no change to give way to; with
// the order switched off, a waited write lands over the office's change too.
TEST_F(WriterTest, OwnWritesAndTheOrderSwitchedOff) {
    OpenWriter();
    CLockerDb db;
    std::u16string error;
    ASSERT_TRUE(OpenAndLoad(db, error)) << U8(error.c_str());
    Box seen;
    ASSERT_EQ(db.FindLocker(17, seen), 1); // Status 16, Flags 0x30
    const uint64_t first = m_writer.Submit(CardWriteFromPicture(&seen, 17, 1, 0));
    ASSERT_TRUE(m_log.WaitFor(first, WriteState::Saved));
    LockHolder holder;
    ASSERT_TRUE(holder.Start(m_lockerPath, "immediate", 400));
    const uint64_t second = m_writer.Submit(CardWriteFromPicture(&seen, 17, 0, 0));
    ASSERT_TRUE(m_log.WaitFor(second, WriteState::Waiting));
    holder.WaitReleased();
    ASSERT_TRUE(m_log.WaitFor(second, WriteState::Saved));
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 17;"), 1);

    m_writer.SetGiveWay(false);
    ASSERT_TRUE(
        holder.Start(m_lockerPath, "immediate", 400, "UPDATE Boxes SET Status = 32 WHERE N = 17;"));
    const uint64_t third = m_writer.Submit(CardWriteFromPicture(&seen, 17, 1, 0));
    ASSERT_TRUE(m_log.WaitFor(third, WriteState::Waiting));
    holder.WaitReleased();
    ASSERT_TRUE(m_log.WaitFor(third, WriteState::Saved));
    EXPECT_EQ(QueryInt("SELECT Status FROM Boxes WHERE N = 17;"), 2);
}
#endif
