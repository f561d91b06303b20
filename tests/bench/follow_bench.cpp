// What following the locker file costs. Idle: the follower's CPU time per second of a file
// nothing changes, at 10,000 lockers (budget: under 1 % of one core). Per change: from
// another connection's commit to the new picture ready for the window (poll wait included;
// budget 1 s), how long a read holds the file's shared lock (what the management program's
// commit may wait), and the user-interface thread's part, the model taking the picture
// (budget: no stall over 50 ms), at 10,000 and 100,000 lockers. Usage: follow_bench [seconds]
#include "common/command_target.h"
#include "common/text.h"
#include "db/locker_db.h"
#include "db/locker_follower.h"
#include "db/locker_load.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

class NoTarget : public CommandTarget {
public:
    void Post(int) override {}
};

// Waits for news with a picture; the time it came, or the deadline.
bool WaitPicture(CLockerFollower& follower, LockerFileNews& news, Clock::time_point& at) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        if (follower.Take(news) && news.hasPicture) {
            at = Clock::now();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

void Run(int lockers, int sheets, int seconds) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvfollow." + std::to_string(lockers));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "qmlocks.db").string();
    std::filesystem::remove(path);
    std::string error;
    if (!lockerdb::WriteLargeDatabase(path, lockers, sheets, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    const std::u16string path16 = Utf8ToUtf16(path);
    CLockerDb db;
    std::u16string e16;
    db.OpenLockerDatabase(path16.c_str(), e16);
    db.OpenJournalAndLoad(Utf8ToUtf16((dir / "qmtapes.db").string()).c_str(), e16);

    NoTarget target;
    CLockerFollower follower(&target, 0);
    follower.Start(path16.c_str());
    LockerFileNews news;
    Clock::time_point at;
    WaitPicture(follower, news, at); // the first round's read
    db.ReplacePicture(std::move(news.picture));

    // Idle: nothing changes.
    const double cpu0 = CpuSeconds();
    const uint64_t rounds0 = follower.Rounds();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double idle = (CpuSeconds() - cpu0) / seconds;
    std::printf("%d lockers on %d sheets, idle for %d s: %.3f %% of one core, %.1f rounds/s, "
                "budget 1 %%\n",
                lockers, sheets, seconds, idle * 100,
                static_cast<double>(follower.Rounds() - rounds0) / seconds);

    // Changes: one locker's state at a time, at random moments of the poll interval.
    sqlite3* other = nullptr;
    sqlite3_open(path.c_str(), &other);
    sqlite3_busy_timeout(other, 2000); // a commit waits for the follower's read to end
    std::vector<double> toNews, apply;
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * i % CLockerFollower::kPollMs));
        const std::string sql = "UPDATE Boxes SET Status = " + std::to_string(i % 2 ? 1 : 2) +
                                " WHERE N = " + std::to_string(1 + i * 7 % lockers) + ";";
        sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
        const auto committed = Clock::now();
        if (!WaitPicture(follower, news, at))
            continue;
        toNews.push_back(Ms(at - committed));
        const auto t = Clock::now();
        const PictureChange change = db.ReplacePicture(std::move(news.picture));
        apply.push_back(Ms(Clock::now() - t));
        (void)change;
    }
    sqlite3_close(other);
    follower.Stop();

    // One read of the whole map in one read transaction, as a round makes it: the time the
    // file's shared lock is held.
    sqlite3* reader = nullptr;
    sqlite3_open(path.c_str(), &reader);
    std::vector<double> held;
    for (int i = 0; i < 5; ++i) {
        LockerPicture picture;
        std::u16string err;
        const auto t = Clock::now();
        sqlite3_exec(reader, "BEGIN;", nullptr, nullptr, nullptr);
        LoadLockerPicture(reader, picture, err);
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        held.push_back(Ms(Clock::now() - t));
    }
    sqlite3_close(reader);
    std::sort(toNews.begin(), toNews.end());
    std::sort(apply.begin(), apply.end());
    std::sort(held.begin(), held.end());
    if (!toNews.empty())
        std::printf("  commit to picture ready: median %.1f ms, worst %.1f ms (budget 1000 ms)\n"
                    "  read of the map off the UI thread (shared lock held): median %.1f ms\n"
                    "  the model taking the picture on the UI thread: median %.2f ms, worst "
                    "%.2f ms (budget 50 ms)\n",
                    toNews[toNews.size() / 2], toNews.back(), held[held.size() / 2],
                    apply[apply.size() / 2], apply.back());
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    Run(10000, 20, seconds);
    Run(100000, 200, std::max(1, seconds / 5));
    return 0;
}
