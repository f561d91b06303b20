// The whole road of one card: from the simulated adapter laying a client card to the locker's
// row changed in the database file, through the real keyvane program (offscreen). Each lay
// flips the locker between free and occupied, so every lay must change the row; the card is
// taken off and the next lay comes after a random pause, so lays fall anywhere in the poll
// interval. Reports median and worst against the expected wait for the next poll (half the
// 500 ms interval on average). Usage: road_bench [lays]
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
    const int locker = 21;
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
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 499);
    std::vector<double> ms;    // lay -> row changed
    std::vector<double> after; // the poll that read the card -> row changed
    int failures = 0;
    for (int i = 0; i < lays; ++i) {
        const int occupied = i % 2;
        const int want = occupied ? 2 : 1;
        long long stamp = ChangeStamp(db);
        sim.Execute("clear");
        sim.Execute("client " + std::to_string(locker) + " " + std::to_string(occupied) + " 0 3");
        const auto t0 = Clock::now();
        auto tRead = t0;
        bool read = false, changed = false;
        while (Clock::now() - t0 < std::chrono::seconds(3)) {
            if (!read && CardReads(sim) > 0) {
                read = true; // the poll that finds the card
                tRead = Clock::now();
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
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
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
    if (!after.empty())
        std::printf("from the poll that read the card to the row in the file: median %.1f ms, "
                    "worst %.1f ms\n",
                    after[after.size() / 2], after.back());
    return failures ? 1 : 0;
}
