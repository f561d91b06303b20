// Desks on one locker file: each desk is a process of its own with the station's picture of
// the map and its writer. Each locker's cards come as a physical card allows: one card of a
// locker at a time, the next at another desk 0.5-10 s later (a schedule the coordinator draws
// for 50 lockers and hands to the desks). A management program process holds BEGIN IMMEDIATE
// for 2-30 s with gaps of 1-8 s and, inside each hold, frees or occupies some of those lockers,
// changes their Flags bits 4 and up, clears a low-battery mark now and then, and changes
// others; its changes count from their commit.
// Each process writes what it did to a file of its own; the coordinator replays it all and
// prints one line per desk and the totals:
//   office changes undone: an office Status change followed by a desk's save of a card read
//         before the commit that put another Status;
//   newer replaced by older: an older card's Status that landed after a newer, different one
//         of the same locker, or a newer card that gave way to an older, different one;
//   low-battery reports lost: the last low-battery report of a locker that the final row
//         does not hold, with no office clearing after it (those cleared after are counted
//         apart);
//   final rows equal to the last card: the final row against the last card of the locker or
//         the office's later change (Status, bits 0-3 by the latch, bits 4 and up), in %;
//   lost: a card whose state is neither in the file nor told as given way or replaced;
//   bits: desk writes that changed Flags bits 4 and up, or cleared battery bits;
//   saves per second;
//   follow: each desk also follows the file as the window does (a CLockerFollower whose
//           pictures go to the desk's CLockerDb by ReplacePicture): the time from a commit
//           (another desk's save or the management program's) to a picture at every other
//           desk that shows it, median and worst, and the longest ReplacePicture.
// Usage: desks_bench [--seconds S (60)] [--full (300 s)] [--desks N (16)] [--no-give-way]
// (KV_DESKS_DEBUG=1 in the environment names each case of a row going back; KV_DESKS_KEEP=1
// keeps the file and the logs.)
// A desk is started as: desks_bench --desk I <file> <start ns> <schedule> <out>; the management
// program as: desks_bench --manager <file> <start ns> <seconds> <out>.
#include "common/command_target.h"
#include "common/strings.h"
#include "common/text.h"
#include "db/locker_db.h"
#include "db/locker_follower.h"
#include "db/locker_writer.h"
#include "res/string_ids.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kLockers = 50;      // the lockers cards are laid for: 1 to 50
constexpr int kOtherLockers = 50; // 101 to 150: rows only the management program changes
// The office's holds: 2-30 s, 1-8 s apart. One card of a locker at a time: the next one 0.5-10 s
// later, at another desk.
constexpr int kHoldMinMs = 2000, kHoldMaxMs = 30000, kGapMinMs = 1000, kGapMaxMs = 8000;
constexpr int kNextCardMinMs = 500, kNextCardMaxMs = 10000;

// The one clock every process shares.
int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

const char* StateName(WriteState s) {
    switch (s) {
    case WriteState::Waiting:
        return "waiting";
    case WriteState::Saved:
        return "saved";
    case WriteState::Failed:
        return "failed";
    case WriteState::Replaced:
        return "replaced";
    case WriteState::Kept:
        return "kept";
    }
    return "?";
}

// ---- a desk ------------------------------------------------------------------------------

struct CardLog {
    uint64_t request = 0;
    int locker = 0, status = 0, battery = 0;
    int64_t readNs = 0;
    std::string end = "none"; // saved, failed, replaced (own newer card), gaveway
    int64_t endNs = 0;
    int writtenStatus = 0;
    int64_t writtenFlags = 0;
    bool waited = false;
    bool statusLanded = false, batteryLanded = false;
};

// Whether the reason of a saved write says its Status (or battery) gave way.
bool Says(const std::u16string& reason, int id) {
    return reason.find(StringText(id)) != std::u16string::npos;
}

class DeskListener : public LockerWriteListener {
public:
    void OnWriteOutcome(const WriteOutcome& o) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcomes.push_back({o, NowNs()});
    }
    std::vector<std::pair<WriteOutcome, int64_t>> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_outcomes);
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<WriteOutcome, int64_t>> m_outcomes;
};

// Told by the follower that news is waiting, as the window is by a posted command.
class DeskTarget : public CommandTarget {
public:
    void Post(int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_news = true;
        m_wake.notify_all();
    }
    // False once stopped.
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [&] { return m_news || m_stop; });
        m_news = false;
        return !m_stop;
    }
    void Stop() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_news = false, m_stop = false;
};

// One picture a desk took: when, and the Status and Flags of every locker in it.
std::string PictureLine(int64_t at, const LockerPicture& picture) {
    std::ostringstream line;
    line << "pic " << at;
    for (const Sheet& sheet : picture.sheets)
        for (const Box& box : sheet.boxes)
            line << ' ' << box.N << ':' << box.Status << ':' << box.Flags;
    return line.str();
}

// One scheduled card: when (ms after the start), which locker, what it says.
struct Scheduled {
    int desk = 0;
    int64_t atMs = 0;
    int locker = 0, occupied = 0, battery = 0;
};

std::vector<Scheduled> ReadSchedule(const std::string& path, int desk) {
    std::vector<Scheduled> list;
    std::ifstream in(path);
    for (Scheduled c; in >> c.desk >> c.atMs >> c.locker >> c.occupied >> c.battery;)
        if (c.desk == desk)
            list.push_back(c);
    std::sort(list.begin(), list.end(),
              [](const Scheduled& a, const Scheduled& b) { return a.atMs < b.atMs; });
    return list;
}

int RunDesk(int desk, const std::string& file, int64_t startNs, const std::string& schedule,
            const std::string& out) {
    CLockerDb db;
    std::mutex dbMutex; // the desk's "UI thread" and its follower's hand-over share the map
    std::u16string error;
    const std::u16string path = Utf8ToUtf16(file);
    const std::u16string journal = Utf8ToUtf16(file + ".desk" + std::to_string(desk));
    if (!db.OpenLockerDatabase(path.c_str(), error) ||
        !db.OpenJournalAndLoad(journal.c_str(), error)) {
        std::fprintf(stderr, "desk %d: %s\n", desk, Utf16ToUtf8(error).c_str());
        return 1;
    }
    const bool giveWay = std::getenv("KV_DESKS_NO_GIVE_WAY") == nullptr;
    DeskListener listener;
    CLockerWriter writer;
    writer.SetGiveWay(giveWay);
    writer.AddListener(&listener);
    if (!writer.Open(path.c_str(), error)) {
        std::fprintf(stderr, "desk %d: %s\n", desk, Utf16ToUtf8(error).c_str());
        return 1;
    }
    // The window's following: news taken as soon as it is told, the picture given to the map.
    DeskTarget target;
    CLockerFollower follower(&target, 0);
    std::vector<std::string> pictures;
    int64_t worstApplyNs = 0;
    std::vector<int64_t> applyNs;
    std::thread follow([&] {
        while (target.Wait()) {
            LockerFileNews news;
            if (!follower.Take(news) || !news.hasPicture)
                continue;
            const int64_t at = NowNs();
            pictures.push_back(PictureLine(at, news.picture));
            std::lock_guard<std::mutex> lock(dbMutex);
            const int64_t t = NowNs();
            db.ReplacePicture(std::move(news.picture));
            applyNs.push_back(NowNs() - t);
            worstApplyNs = std::max(worstApplyNs, applyNs.back());
        }
    });
    follower.Start(path.c_str());
    std::map<uint64_t, CardLog> cards;
    int64_t worstWaitNs = 0;
    auto collect = [&] {
        for (auto& [o, at] : listener.Take()) {
            CardLog& card = cards[o.request];
            if (o.state == WriteState::Waiting) {
                card.waited = true;
                continue;
            }
            card.endNs = at;
            card.end = o.state == WriteState::Replaced ? (o.reason.empty() ? "replaced" : "gaveway")
                                                       : StateName(o.state);
            card.writtenStatus = o.Status;
            card.writtenFlags = o.Flags;
            card.statusLanded = o.state == WriteState::Saved &&
                                !Says(o.reason, IDS_WRITE_YIELD_STATUS_OFFICE) &&
                                !Says(o.reason, IDS_WRITE_YIELD_STATUS_NEWER);
            card.batteryLanded = o.state == WriteState::Saved && card.battery != 0 &&
                                 (o.Flags & 15) == card.battery &&
                                 !Says(o.reason, IDS_WRITE_YIELD_BATTERY_OFFICE) &&
                                 !Says(o.reason, IDS_WRITE_YIELD_BATTERY_NEWER);
            if (o.state == WriteState::Saved) {
                worstWaitNs = std::max(worstWaitNs, at - card.readNs);
                LockerWrite saved;
                saved.locker = o.locker;
                saved.Status = o.Status;
                saved.Flags = o.Flags;
                std::lock_guard<std::mutex> lock(dbMutex);
                db.ApplySavedWrite(saved); // as the station's map follows its own writes
            }
        }
    };
    for (const Scheduled& next : ReadSchedule(schedule, desk)) {
        const int64_t at = startNs + next.atMs * 1000000;
        while (NowNs() < at) {
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<int64_t>(at - NowNs(), 100000000)));
            collect();
        }
        CardLog card;
        card.locker = next.locker;
        card.battery = next.battery;
        card.status = next.occupied != 0 ? 2 : 1;
        card.readNs = NowNs();
        Box seen;
        bool inPicture = false;
        {
            std::lock_guard<std::mutex> lock(dbMutex);
            inPicture = db.FindLocker(card.locker, seen) > 0;
        }
        card.request = writer.Submit(CardWriteFromPicture(inPicture ? &seen : nullptr, card.locker,
                                                          next.occupied, card.battery));
        cards[card.request] = card;
    }
    writer.Finish(kHoldMaxMs + 10000); // a write may wait out the office's longest hold
    collect();
    // The other desks' last saves still come in meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const uint64_t rounds = follower.Rounds(), reads = follower.Reads();
    follower.Stop();
    target.Stop();
    follow.join();
    std::ofstream log(out);
    for (const std::string& p : pictures)
        log << p << '\n';
    for (const auto& [request, c] : cards)
        log << "card " << desk << ' ' << request << ' ' << c.locker << ' ' << c.readNs << ' '
            << c.status << ' ' << c.battery << ' ' << c.end << ' ' << c.endNs << ' '
            << c.writtenStatus << ' ' << c.writtenFlags << ' ' << (c.waited ? 1 : 0) << ' '
            << (c.statusLanded ? 1 : 0) << ' ' << (c.batteryLanded ? 1 : 0) << '\n';
    std::sort(applyNs.begin(), applyNs.end());
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  " worstSaveMs %lld | follower rounds %llu reads %llu, ReplacePicture median "
                  "%.3f ms worst %.3f ms",
                  static_cast<long long>(worstWaitNs / 1000000),
                  static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(reads),
                  applyNs.empty() ? 0.0 : applyNs[applyNs.size() / 2] / 1e6, worstApplyNs / 1e6);
    log << "desk " << desk << figures << '\n';
    return 0;
}

// ---- the management program --------------------------------------------------------------

int RunManager(const std::string& file, int64_t startNs, int seconds, const std::string& out) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return 1;
    sqlite3_busy_timeout(db, 60000);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> ours(1, kLockers), others(101, 100 + kOtherLockers),
        high(0, 15), coin(0, 2), hold(kHoldMinMs, kHoldMaxMs), gap(kGapMinMs, kGapMaxMs),
        status(0, 5);
    std::ofstream log(out);
    const int64_t end = startNs + int64_t(seconds) * 1000000000;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, startNs - NowNs())));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const int holdMs = hold(random);
        if (NowNs() + int64_t(holdMs) * 1000000 > end)
            break;
        if (sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "manager: %s\n", sqlite3_errmsg(db));
            continue;
        }
        // 3 card lockers: a Status of the office's now and then (freed, occupied, blocked),
        // new bits 4 and up, a low-battery mark cleared now and then; 3 others: bits only.
        struct Change {
            int locker, status, bits;
            bool clear;
        };
        std::vector<Change> changes;
        for (int i = 0; i < 6; ++i) {
            const int pick = status(random);
            changes.push_back({i < 3 ? ours(random) : others(random),
                               i < 3 && pick <= 2 ? (pick == 0 ? 16 : pick) : -1, high(random),
                               coin(random) == 0});
        }
        std::vector<std::string> done;
        for (Change& c : changes) {
            // The office clears a low-battery mark it sees, after changing the battery.
            if (c.clear) {
                sqlite3_stmt* st = nullptr;
                const std::string low =
                    "SELECT Flags & 15 FROM Boxes WHERE N = " + std::to_string(c.locker) + ";";
                sqlite3_prepare_v2(db, low.c_str(), -1, &st, nullptr);
                c.clear = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
                sqlite3_finalize(st);
            }
            // The office frees an occupied locker and occupies a free one (or blocks it, 16);
            // a Status the row holds already would change nothing and is not counted.
            if (c.status >= 0) {
                sqlite3_stmt* st = nullptr;
                const std::string now =
                    "SELECT Status FROM Boxes WHERE N = " + std::to_string(c.locker) + ";";
                sqlite3_prepare_v2(db, now.c_str(), -1, &st, nullptr);
                const int was = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
                sqlite3_finalize(st);
                if (c.status != 16)
                    c.status = was == 2 ? 1 : 2;
                if (was == c.status)
                    c.status = -1;
            }
            // Flags first, then the Status alone: the file's log of Status writes then sees no
            // Flags change of the office's as a desk's.
            const std::string where = " WHERE N = " + std::to_string(c.locker) + ";";
            const std::string sql =
                "UPDATE Boxes SET Flags = " + std::to_string(c.bits * 16) + " + (Flags & " +
                (c.clear ? "0" : "15") + ")" + where +
                (c.status >= 0 ? "UPDATE Boxes SET Status = " + std::to_string(c.status) + where
                               : std::string());
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
            done.push_back(std::to_string(c.locker) + ' ' + std::to_string(c.status) + ' ' +
                           std::to_string(c.bits) + ' ' + (c.clear ? "1" : "0"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        // The rows as this commit leaves them (no desk can write inside the hold).
        std::vector<std::string> rows;
        for (const Change& c : changes) {
            sqlite3_stmt* st = nullptr;
            const std::string row =
                "SELECT Status, Flags FROM Boxes WHERE N = " + std::to_string(c.locker) + ";";
            sqlite3_prepare_v2(db, row.c_str(), -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW)
                rows.push_back(std::to_string(c.locker) + ' ' +
                               std::to_string(sqlite3_column_int(st, 0)) + ' ' +
                               std::to_string(sqlite3_column_int64(st, 1)));
            sqlite3_finalize(st);
        }
        if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "manager: COMMIT: %s\n", sqlite3_errmsg(db));
            sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
            continue;
        }
        const int64_t at = NowNs();
        for (const std::string& d : done)
            log << "manager " << at << ' ' << d << '\n';
        for (const std::string& r : rows)
            log << "mrow " << at << ' ' << r << '\n';
        log << "hold " << at << ' ' << holdMs << '\n';
        log.flush();
    }
    sqlite3_close(db);
    return 0;
}

// ---- the coordinator ---------------------------------------------------------------------

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The writers' traces are not wanted here.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Card {
    int desk = 0;
    uint64_t request = 0;
    int locker = 0;
    int64_t readNs = 0;
    int status = 0, battery = 0;
    std::string end;
    int64_t endNs = 0;
    int writtenStatus = 0;
    int64_t writtenFlags = 0;
    bool waited = false;
    bool statusLanded = false, batteryLanded = false;
};

struct ManagerChange {
    int64_t atNs = 0;
    int locker = 0, status = -1, bits = 0; // status -1: not changed
    bool clear = false;
};

// A commit that left a locker's row as it is: a desk's save, or the management program's.
struct Commit {
    int64_t atNs = 0;
    int origin = -1; // the desk, -1 for the management program
    std::pair<int, int64_t> row;
};

// A picture a desk's follower handed over: when, and every locker's Status and Flags in it.
struct Picture {
    int64_t atNs = 0;
    std::map<int, std::pair<int, int64_t>> rows;
};

// Commit to picture at every other desk. For each commit that changed its locker's row, the
// first picture at each other desk, taken at or after the commit, that shows its row or the
// row of a later commit of that locker already made by then (the commit was overtaken before
// the desk looked, perhaps by one that put the row back as it was before). Commits after a
// desk's last picture are counted apart.
struct Latency {
    std::vector<double> ms;
    int unseen = 0;
    std::map<int, double> worstPerDesk;
};

Latency CommitToPicture(const std::map<int, std::vector<Commit>>& commits,
                        const std::map<int, std::vector<Picture>>& pictures) {
    Latency result;
    for (const auto& [locker, list] : commits) {
        std::pair<int, int64_t> before{1, 0x30};
        for (size_t k = 0; k < list.size(); ++k) {
            const Commit& c = list[k];
            const bool changed = c.row != before;
            before = c.row;
            if (!changed)
                continue; // the row did not change: nothing to show
            for (const auto& [desk, pics] : pictures) {
                if (desk == c.origin)
                    continue;
                auto p =
                    std::lower_bound(pics.begin(), pics.end(), c.atNs,
                                     [](const Picture& pic, int64_t at) { return pic.atNs < at; });
                bool seen = false;
                for (; p != pics.end() && !seen; ++p) {
                    const auto found = p->rows.find(locker);
                    if (found == p->rows.end())
                        continue;
                    for (size_t j = k; j < list.size() && list[j].atNs <= p->atNs; ++j)
                        if (list[j].row == found->second) {
                            seen = true;
                            const double ms = (p->atNs - c.atNs) / 1e6;
                            result.ms.push_back(ms);
                            result.worstPerDesk[desk] = std::max(result.worstPerDesk[desk], ms);
                            break;
                        }
                }
                if (!seen)
                    ++result.unseen;
            }
        }
    }
    std::sort(result.ms.begin(), result.ms.end());
    return result;
}

bool ReadRows(const std::string& file, std::map<int, std::pair<int, int64_t>>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT N, Status, Flags FROM Boxes;", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        rows[sqlite3_column_int(st, 0)] = {sqlite3_column_int(st, 1), sqlite3_column_int64(st, 2)};
    sqlite3_finalize(st);
    sqlite3_close(db);
    return true;
}

// Desk writes whose Flags broke the rule: bits 4 and up changed, or battery bits cleared.
int BitErrors(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return -1;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM WriteLog WHERE (oldFlags >> 4) != (newFlags >> 4) "
                       "OR ((newFlags & 15) = 0 AND (oldFlags & 15) != 0);",
                       -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

int RunCoordinator(int seconds, int desks, bool giveWay) {
    char pattern[] = "/tmp/kvdesks.XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const std::string file = (dir / "qmlocks.db").string();
    {
        lockerdb::LockerDbMaker maker;
        bool ok =
            maker.Create(file) && maker.SetMapSize(1000, 700) && maker.AddSheet({1, "Зал", 1});
        for (int n = 1; ok && n <= 100 + kOtherLockers; ++n) {
            if (n > kLockers && n <= 100)
                continue;
            lockerdb::BoxRow box;
            box.N = n;
            box.caption = std::to_string(n);
            box.left = (n % 10) * 60;
            box.top = (n / 10) * 40;
            box.width = 50;
            box.height = 30;
            box.flags = 0x30;
            box.status = 1;
            box.sheet = 1;
            ok = maker.AddBox(box);
        }
        ok = ok && maker.Exec("CREATE TABLE WriteLog (seq INTEGER PRIMARY KEY, N INT, oldStatus "
                              "INT, oldFlags INT, newStatus INT, newFlags INT);"
                              "CREATE TRIGGER LogDeskWrite AFTER UPDATE OF Status ON Boxes BEGIN "
                              "INSERT INTO WriteLog (N, oldStatus, oldFlags, newStatus, newFlags) "
                              "VALUES (new.N, old.Status, old.Flags, new.Status, new.Flags); END;");
        if (!ok) {
            std::fprintf(stderr, "%s\n", maker.Error().c_str());
            return 1;
        }
    }
    if (!giveWay)
        setenv("KV_DESKS_NO_GIVE_WAY", "1", 1);
    std::printf("%d desks, %d s, %d lockers, order across desks %s; file %s\n", desks, seconds,
                kLockers, giveWay ? "on" : "off", file.c_str());
    std::fflush(stdout);
    // The cards: per locker, one at a time, the next 0.5-10 s later at another desk.
    const std::string schedule = (dir / "schedule.txt").string();
    int scheduled = 0;
    {
        std::mt19937 random(777);
        std::uniform_int_distribution<int> next(kNextCardMinMs, kNextCardMaxMs), first(0, 10000),
            desk(0, desks - 1), occupied(0, 1), low(0, 4), battery(1, 15);
        std::ofstream out(schedule);
        for (int locker = 1; locker <= kLockers; ++locker) {
            int last = -1;
            for (int64_t at = first(random); at < int64_t(seconds) * 1000; at += next(random)) {
                int d = desk(random);
                while (desks > 1 && d == last)
                    d = desk(random);
                last = d;
                out << d << ' ' << at << ' ' << locker << ' ' << occupied(random) << ' '
                    << (low(random) == 0 ? battery(random) : 0) << '\n';
                ++scheduled;
            }
        }
    }
    std::printf("cards scheduled %d\n", scheduled);
    std::fflush(stdout);
    std::vector<pid_t> pids;
    const std::string secs = std::to_string(seconds);
    const std::string start = std::to_string(NowNs() + int64_t(3) * 1000000000);
    const std::string managerOut = (dir / "manager.log").string();
    pids.push_back(Spawn({"desks_bench", "--manager", file, start, secs, managerOut}));
    for (int d = 0; d < desks; ++d)
        pids.push_back(Spawn({"desks_bench", "--desk", std::to_string(d), file, start, schedule,
                              (dir / ("desk" + std::to_string(d) + ".log")).string()}));
    for (pid_t pid : pids) {
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
    }

    std::vector<Card> cards;
    std::vector<ManagerChange> changes;
    std::map<int, std::string> deskFigures;
    std::map<int, std::vector<Commit>> commits;
    std::map<int, std::vector<Picture>> pictures;
    for (int d = -1; d < desks; ++d) {
        std::ifstream in(d < 0 ? managerOut
                               : (dir / ("desk" + std::to_string(d) + ".log")).string());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "card") {
                Card c;
                int waited = 0, statusLanded = 0, batteryLanded = 0;
                words >> c.desk >> c.request >> c.locker >> c.readNs >> c.status >> c.battery >>
                    c.end >> c.endNs >> c.writtenStatus >> c.writtenFlags >> waited >>
                    statusLanded >> batteryLanded;
                c.waited = waited != 0;
                c.statusLanded = statusLanded != 0;
                c.batteryLanded = batteryLanded != 0;
                cards.push_back(c);
            } else if (kind == "manager") {
                ManagerChange m;
                int clear = 0;
                words >> m.atNs >> m.locker >> m.status >> m.bits >> clear;
                m.clear = clear != 0;
                changes.push_back(m);
            } else if (kind == "mrow") {
                Commit c;
                int locker = 0;
                words >> c.atNs >> locker >> c.row.first >> c.row.second;
                commits[locker].push_back(c);
            } else if (kind == "pic") {
                Picture pic;
                words >> pic.atNs;
                std::string box;
                while (words >> box) {
                    int n = 0, status = 0;
                    long long flags = 0;
                    if (std::sscanf(box.c_str(), "%d:%d:%lld", &n, &status, &flags) == 3)
                        pic.rows[n] = {status, flags};
                }
                pictures[d].push_back(std::move(pic));
            } else if (kind == "desk") {
                int desk = 0;
                words >> desk;
                std::string rest;
                std::getline(words, rest);
                deskFigures[desk] += rest;
            }
        }
    }

    for (const Card& c : cards)
        if (c.end == "saved")
            commits[c.locker].push_back({c.endNs, c.desk, {c.writtenStatus, c.writtenFlags}});
    for (auto& [locker, list] : commits)
        std::sort(list.begin(), list.end(),
                  [](const Commit& a, const Commit& b) { return a.atNs < b.atNs; });
    for (auto& [desk, pics] : pictures)
        std::sort(pics.begin(), pics.end(),
                  [](const Picture& a, const Picture& b) { return a.atNs < b.atNs; });
    const Latency latency = CommitToPicture(commits, pictures);

    // Per locker, the saved writes in the order they landed, and the row's state in time.
    std::map<int, std::vector<const Card*>> landed;
    for (const Card& c : cards)
        if (c.end == "saved" && c.statusLanded) // its Status is what landed
            landed[c.locker].push_back(&c);
    int back = 0, wrongGiveWay = 0, sameAfterNewer = 0;
    for (auto& [locker, list] : landed) {
        std::sort(list.begin(), list.end(),
                  [](const Card* a, const Card* b) { return a->endNs < b->endNs; });
        const Card* newest = nullptr;
        for (const Card* c : list) {
            if (newest && c->readNs < newest->readNs) {
                if (c->status != newest->status) {
                    ++back; // an older card's Status over a newer one's
                    if (std::getenv("KV_DESKS_DEBUG"))
                        std::printf("back: locker %d desk %d read %.3f end %.3f waited %d | newer "
                                    "desk %d read %.3f end %.3f waited %d\n",
                                    c->locker, c->desk, c->readNs / 1e9, c->endNs / 1e9, c->waited,
                                    newest->desk, newest->readNs / 1e9, newest->endNs / 1e9,
                                    newest->waited);
                } else
                    ++sameAfterNewer;
            }
            if (!newest || c->readNs > newest->readNs)
                newest = c;
        }
    }
    // A card that gave way to a state read before it: the row went back too. One that gave way
    // to the office's change committed after it was read did right.
    for (const Card& c : cards) {
        if (c.end != "gaveway")
            continue;
        bool office = false;
        for (const ManagerChange& m : changes)
            office = office || (m.locker == c.locker && m.status >= 0 && m.atNs > c.readNs &&
                                m.atNs <= c.endNs);
        if (office)
            continue;
        // The newest card whose Status the row had when this one gave way.
        const Card* before = nullptr;
        for (const Card* l : landed[c.locker])
            if (l->endNs < c.endNs && (!before || l->readNs > before->readNs))
                before = l;
        if (before && before->readNs < c.readNs && before->status != c.status) {
            ++wrongGiveWay;
            if (std::getenv("KV_DESKS_DEBUG"))
                std::printf("gave way: locker %d desk %d card %d read %.3f end %.3f | landed desk "
                            "%d card %d read %.3f end %.3f\n",
                            c.locker, c.desk, c.status, c.readNs / 1e9, c.endNs / 1e9, before->desk,
                            before->status, before->readNs / 1e9, before->endNs / 1e9);
        }
    }

    // Office changes undone: a desk's save, of a card read before the office's commit, that
    // put another Status after it.
    int officeStatusChanges = 0, officeUndone = 0;
    for (const ManagerChange& m : changes) {
        if (m.status < 0 || m.locker > kLockers)
            continue;
        ++officeStatusChanges;
        for (const Card* c : landed[m.locker])
            if (c->readNs < m.atNs && c->endNs > m.atNs && c->status != m.status) {
                ++officeUndone;
                if (std::getenv("KV_DESKS_DEBUG"))
                    std::printf("undone: locker %d office %d at %.3f | desk %d card %d read %.3f "
                                "saved %.3f\n",
                                m.locker, m.status, m.atNs / 1e9, c->desk, c->status,
                                c->readNs / 1e9, c->endNs / 1e9);
                break;
            }
    }

    // What each locker's row should hold at the end: the Status of its last card or the
    // office's later change; bits 0-3 the last low-battery report unless the office cleared
    // them after it; bits 4 and up the office's last.
    std::map<int, std::pair<int, int64_t>> rows;
    ReadRows(file, rows);
    int finalRight = 0, lowLost = 0, lowClearedAfter = 0, lowReports = 0;
    for (int locker = 1; locker <= kLockers; ++locker) {
        const Card* last = nullptr;
        const Card* lastLow = nullptr;
        for (const Card& c : cards) {
            if (c.locker != locker || c.request == 0)
                continue;
            if (!last || c.readNs > last->readNs)
                last = &c;
            if (c.battery != 0) {
                ++lowReports;
                if (!lastLow || c.readNs > lastLow->readNs)
                    lastLow = &c;
            }
        }
        int status = 1;
        int64_t statusAt = -1, high = 0x30, low = 0;
        if (last) {
            status = last->status;
            statusAt = last->readNs;
        }
        bool clearedAfter = false;
        for (const ManagerChange& m : changes) {
            if (m.locker != locker)
                continue;
            if (m.status >= 0 && m.atNs > statusAt) {
                status = m.status;
                statusAt = m.atNs;
            }
            high = int64_t(m.bits) * 16; // in commit order
            if (m.clear && lastLow && m.atNs > lastLow->readNs)
                clearedAfter = true;
        }
        if (lastLow && !clearedAfter)
            low = lastLow->battery & 15;
        const auto got = rows[locker];
        if (lastLow) {
            if (clearedAfter)
                ++lowClearedAfter;
            else if ((got.second & 15) != low) {
                ++lowLost;
                if (std::getenv("KV_DESKS_DEBUG"))
                    std::printf("low lost: locker %d report %d read %.3f end %s; row %lld\n",
                                locker, lastLow->battery, lastLow->readNs / 1e9,
                                lastLow->end.c_str(), static_cast<long long>(got.second));
            }
        }
        const bool lowUnknown = lastLow && clearedAfter; // the office cleared, later reports none
        const bool right = got.first == status && (got.second >> 4) == (high >> 4) &&
                           (lowUnknown ? (got.second & 15) == 0 : (got.second & 15) == low);
        finalRight += right ? 1 : 0;
        if (!right && std::getenv("KV_DESKS_DEBUG"))
            std::printf("final: locker %d row %d/%lld, want %d/%lld\n", locker, got.first,
                        static_cast<long long>(got.second), status,
                        static_cast<long long>(high + low));
    }

    std::map<std::string, int> ends;
    std::map<int, std::map<std::string, int>> perDesk;
    int waited = 0;
    for (const Card& c : cards) {
        ++ends[c.end];
        ++perDesk[c.desk][c.end];
        ++perDesk[c.desk]["cards"];
        waited += c.waited ? 1 : 0;
    }
    for (auto& [desk, counts] : perDesk)
        std::printf("desk %2d: cards %d saved %d gaveway %d replaced %d failed %d none %d%s\n",
                    desk, counts["cards"], counts["saved"], counts["gaveway"], counts["replaced"],
                    counts["failed"], counts["none"], deskFigures[desk].c_str());
    const int lost = ends["failed"] + ends["none"];
    std::printf(
        "cards %zu, waited %d, saved %d, gave way %d, replaced by the desk's next card %d\n",
        cards.size(), waited, ends["saved"], ends["gaveway"], ends["replaced"]);
    std::printf("lost %d; back %d (older after newer %d, newer gave way to older %d); older "
                "after newer with the same Status %d\n",
                lost, back + wrongGiveWay, back, wrongGiveWay, sameAfterNewer);
    std::printf("office Status changes %d, undone %d; newer replaced by older %d; low-battery "
                "reports %d, lockers whose last report is lost %d (cleared by the office after "
                "it %d); final rows equal to the last card %.1f %% (%d of %d)\n",
                officeStatusChanges, officeUndone, back + wrongGiveWay, lowReports, lowLost,
                lowClearedAfter, 100.0 * finalRight / kLockers, finalRight, kLockers);
    std::printf("Flags bit errors in desk writes: %d; saves per second %.1f\n", BitErrors(file),
                ends["saved"] / double(seconds));
    size_t pictureCount = 0;
    for (const auto& [desk, pics] : pictures)
        pictureCount += pics.size();
    if (!latency.ms.empty()) {
        const auto at = [&](double q) {
            return latency.ms[std::min(latency.ms.size() - 1, size_t(q * latency.ms.size()))];
        };
        double best = 1e18;
        for (const auto& [desk, worst] : latency.worstPerDesk)
            best = std::min(best, worst);
        std::printf("commit to picture at every other desk: %zu (commit, desk) pairs, median "
                    "%.0f ms, 99th %.0f ms, worst %.0f ms (budget 1000 ms); worst per desk "
                    "%.0f-%.0f ms; not seen before the desk stopped %d; pictures taken %zu\n",
                    latency.ms.size(), at(0.5), at(0.99), latency.ms.back(), best,
                    latency.ms.back(), latency.unseen, pictureCount);
    }
    if (std::getenv("KV_DESKS_KEEP"))
        std::printf("logs kept in %s\n", dir.c_str());
    else
        fs::remove_all(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--desk") == 0)
        return RunDesk(std::atoi(argv[2]), argv[3], std::atoll(argv[4]), argv[5], argv[6]);
    if (argc == 6 && std::strcmp(argv[1], "--manager") == 0)
        return RunManager(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), argv[5]);
    int seconds = 60, desks = 16;
    bool giveWay = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--full")
            seconds = 300;
        else if (a == "--desks" && i + 1 < argc)
            desks = std::atoi(argv[++i]);
        else if (a == "--no-give-way")
            giveWay = false;
        else {
            std::fprintf(stderr, "usage: desks_bench [--seconds S] [--full] [--desks N] "
                                 "[--no-give-way]\n");
            return 2;
        }
    }
    return RunCoordinator(seconds, desks, giveWay);
}
