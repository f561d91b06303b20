// The whole road of one card: from the simulated adapter laying a client card to the locker's
// row changed in the database file, through the real keyvane program (offscreen). Each lay
// flips the locker between free and occupied, so every lay must change the row; the card is
// taken off and the next lay comes after a random pause, so lays fall anywhere in the poll
// interval. Reports median and worst against the expected wait for the next poll (half the
// 500 ms interval on average), and the poll that read the card -> row in the file against its
// floor from the same run: a bare UPDATE of another row by a connection of the bench's own,
// committed and read back by the reading connection, made in the pause after each lay (and the
// same with the desks' order record written in the same transaction, as the station's writer
// does). `load` runs another process beside it that writes 100 MB to the same disk again and
// again. Usage: road_bench [lays] [load]
#include "tests/support/temp_dir.h"
#include "tools/kx2207-sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool LogHas(const fs::path& log, const std::string& text) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The file's last change, read without a lock: querying the database in a tight loop would
// hold shared locks that make the station's UPDATE wait in its busy handler, and the harness
// would measure itself.
long long ChangeStamp(const fs::path& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec +
           st.st_size;
}

// Card reads the station has sent so far.
size_t CardReads(kxsim::Simulator& sim) {
    size_t n = 0;
    for (const auto& frame : sim.Received())
        if (!frame.ident && frame.payload.size() == 4 && frame.payload[0] == 0x61)
            ++n;
    return n;
}

// The writing of another program on the same disk: 100 MB written and synced, again and again,
// until it is ended.
pid_t StartDiskLoad(const fs::path& folder) {
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // ended with everything it started
        const std::string file = (folder / "disk-load.bin").string();
        execl("/bin/sh", "sh", "-c",
              ("while :; do dd if=/dev/zero of='" + file +
               "' bs=1M count=100 conv=fsync status=none; done")
                  .c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Report(const char* what, std::vector<double> v) {
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    double mean = 0;
    for (double x : v)
        mean += x / v.size();
    std::printf("%s: median %.2f ms, mean %.2f ms, worst %.2f ms (%zu)\n", what, v[v.size() / 2],
                mean, v.back(), v.size());
}

// The station's last word to the adapter about a read card ("read done", 02 02 00): after it
// the card is the station's alone, and its way to the row is the window's, the outbox's and
// the writer's.
size_t ReadsDone(kxsim::Simulator& sim) {
    size_t n = 0;
    for (const auto& frame : sim.Received())
        if (!frame.ident && frame.payload.size() == 3 && frame.payload[0] == 0x02 &&
            frame.payload[1] == 0x02 && frame.payload[2] == 0x00)
            ++n;
    return n;
}

int StatusOf(sqlite3* db, int locker) {
    sqlite3_stmt* stmt = nullptr;
    int status = -1;
    if (sqlite3_prepare_v2(db, "SELECT Status FROM Boxes WHERE N = ?;", -1, &stmt, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, locker);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            status = sqlite3_column_int(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const int lays = argc > 1 ? std::atoi(argv[1]) : 40;
    const bool load = argc > 2 && std::string(argv[2]) == "load";
    const int locker = 21;
    const int floorLocker = 22; // written only by the bench, to itself
    const fs::path dir = MakeTempDir("keyvane-road");
    if (dir.empty()) {
        std::perror("temp folder");
        return 1;
    }
    const fs::path data = dir / "xdg" / "Quellmark" / "Tessary" / "data";
    fs::create_directories(data);
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    const fs::path db = data / "qmlocks.db";
    const std::string bin = KEYVANE_BIN_DIR;
    if (std::system((bin + "/mklockerdb --demo '" + db.string() + "' >/dev/null").c_str()) != 0)
        return 1;

    kxsim::Options options;
    options.link = (dir / "kx2207").string();
    options.log = "none";
    kxsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }

    const fs::path log = dir / "keyvane.log";
    pid_t station = fork();
    if (station == 0) {
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("KEYVANE_PORTS", options.link.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FILE* err = std::freopen(log.c_str(), "w", stderr);
        (void)err;
        execl((bin + "/keyvane").c_str(), "keyvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!LogHas(log, "CheckingCard: Тайм аут") && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    sqlite3* conn = nullptr;
    sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(conn, 1000);
    // The floor's writer: the locker file's own settings, as the station's writer opens it.
    sqlite3* floorConn = nullptr;
    sqlite3_open_v2(db.c_str(), &floorConn, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(floorConn, 1000);
    const std::string record = db.string() + ".desk-order";
    bool recordAttached = false;
    std::vector<double> floorBare, floorRecord;
    // One bare UPDATE committed and read back; with `withRecord` the order record's row of the
    // same locker is written in the same transaction.
    auto floorOnce = [&](bool withRecord) {
        const auto t0 = Clock::now();
        bool ok =
            sqlite3_exec(floorConn, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(floorConn, "UPDATE Boxes SET Status = Status WHERE N = 22;", nullptr,
                         nullptr, nullptr) == SQLITE_OK;
        if (ok && withRecord)
            ok = sqlite3_exec(floorConn,
                              "INSERT OR REPLACE INTO desks.LastDeskWrites (Locker, Status, Flags) "
                              "VALUES (-22, 0, 0);",
                              nullptr, nullptr, nullptr) == SQLITE_OK;
        ok = ok && sqlite3_exec(floorConn, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) {
            sqlite3_exec(floorConn, "ROLLBACK;", nullptr, nullptr, nullptr);
            return;
        }
        ok = StatusOf(conn, floorLocker) >= 0;
        const auto t1 = Clock::now();
        if (ok)
            (withRecord ? floorRecord : floorBare).push_back(Ms(t0, t1));
    };
    const pid_t loader = load ? StartDiskLoad(dir) : -1;
    if (load)
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the load is under way
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 499);
    std::vector<double> ms;          // lay -> row changed
    std::vector<double> after;       // the poll that read the card -> row changed
    std::vector<double> stationPart; // the station's "read done" to the adapter -> row changed
    int failures = 0;
    for (int i = 0; i < lays; ++i) {
        const int occupied = i % 2;
        const int want = occupied ? 2 : 1;
        long long stamp = ChangeStamp(db);
        sim.Execute("clear");
        sim.Execute("client " + std::to_string(locker) + " " + std::to_string(occupied) + " 0 3");
        const size_t doneBefore = ReadsDone(sim);
        const auto t0 = Clock::now();
        auto tRead = t0, tDone = t0;
        bool read = false, done = false, changed = false;
        while (Clock::now() - t0 < std::chrono::seconds(3)) {
            if (!read && CardReads(sim) > 0) {
                read = true; // the poll that finds the card
                tRead = Clock::now();
            }
            if (read && !done && ReadsDone(sim) > doneBefore) {
                done = true;
                tDone = Clock::now();
            }
            long long now = ChangeStamp(db);
            if (now != stamp) {
                stamp = now;
                if (StatusOf(conn, locker) == want) {
                    changed = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (changed) {
            const auto tChange = Clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(tChange - t0).count());
            if (done)
                stationPart.push_back(Ms(tDone, tChange));
            if (read)
                after.push_back(std::chrono::duration<double, std::milli>(tChange - tRead).count());
        } else
            ++failures;
        // The station must see the card gone before the next lay, or the two cards would be
        // one to it (equal type, code and key): wait for a read after the card left.
        sim.Execute("none");
        const size_t reads = CardReads(sim);
        const auto off = Clock::now();
        while (CardReads(sim) <= reads && Clock::now() - off < std::chrono::seconds(3))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The floors, in the pause between two lays: the station is idle, the disk as loaded.
        const auto pauseEnd = Clock::now() + std::chrono::milliseconds(pause(random));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        floorOnce(false);
        if (!recordAttached && fs::exists(record))
            recordAttached =
                sqlite3_exec(floorConn, ("ATTACH DATABASE '" + record + "' AS desks;").c_str(),
                             nullptr, nullptr, nullptr) == SQLITE_OK;
        if (recordAttached) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            floorOnce(true);
        }
        std::this_thread::sleep_until(pauseEnd);
    }
    if (loader > 0) {
        kill(-loader, SIGTERM);
        waitpid(loader, nullptr, 0);
    }
    sqlite3_close(floorConn);
    sqlite3_close(conn);
    kill(station, SIGTERM);
    waitpid(station, nullptr, 0);
    sim.Stop();
    RemoveTempDir(dir);

    if (ms.empty()) {
        std::fprintf(stderr, "no lay reached the database (%d failures)\n", failures);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(after.begin(), after.end());
    double mean = 0;
    for (double v : ms)
        mean += v / ms.size();
    std::printf("card road (lay -> row in the file) over %zu lays: median %.1f ms, mean %.1f ms, "
                "worst %.1f ms, best %.1f ms, %d without a change; expected poll wait 250 ms\n",
                ms.size(), ms[ms.size() / 2], mean, ms.back(), ms.front(), failures);
    std::printf("disk: %s\n", load ? "another process writes 100 MB again and again" : "quiet");
    Report("poll that read the card -> row in the file", after);
    Report("station's read done to the adapter -> row in the file", stationPart);
    Report("floor: bare UPDATE committed -> read back", floorBare);
    Report("floor: UPDATE with the order record in one transaction -> read back", floorRecord);
    if (!after.empty() && !floorBare.empty()) {
        std::sort(floorBare.begin(), floorBare.end());
        double a = 0, f = 0;
        for (double v : after)
            a += v / after.size();
        for (double v : floorBare)
            f += v / floorBare.size();
        std::printf("ratio to the bare UPDATE: median %.2fx, mean %.2fx\n",
                    after[after.size() / 2] / floorBare[floorBare.size() / 2], a / f);
        if (!stationPart.empty()) {
            std::sort(stationPart.begin(), stationPart.end());
            std::printf("station's part (read done -> row) to the bare UPDATE: median %.2fx\n",
                        stationPart[stationPart.size() / 2] / floorBare[floorBare.size() / 2]);
        }
    }
    return failures ? 1 : 0;
}
