// A noisy line through the real program: the simulated adapter spoils a share of its card
// replies (one bit each, as a bad cable does) while client cards of two lockers are laid and
// taken off for a while. Every card row the desk journal recorded is compared with the card
// that lay on the adapter, and every lay must still reach the locker file. The top bar shows
// the same record the journal's row is made of (both follow one card change).
// Usage: noise_bench [seconds] [percent]
#include "tests/support/temp_dir.h"
#include "tools/kx2207-sim/simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sqlite3.h>
#include <string>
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

int LogCount(const fs::path& log, const std::string& text) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos;
    return n;
}

struct Lay {
    int locker;
    int occupied;
};

struct Row {
    int kind, type, locker, occupied, outcome;
    std::string card;
};

std::vector<Row> JournalRows(const fs::path& journal) {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(journal.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return rows;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Kind, IFNULL(CardType,-1), IFNULL(Locker,-1), IFNULL(Occupied,-1), "
                       "IFNULL(Outcome,0), IFNULL(Card,'') FROM DeskEvents ORDER BY Id;",
                       -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int(st, 0), sqlite3_column_int(st, 1),
                        sqlite3_column_int(st, 2), sqlite3_column_int(st, 3),
                        sqlite3_column_int(st, 4),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 5))});
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

int StatusOf(const fs::path& file, int locker) {
    sqlite3* db = nullptr;
    int status = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT Status FROM Boxes WHERE N = ?;", -1, &st, nullptr);
        sqlite3_bind_int(st, 1, locker);
        if (st && sqlite3_step(st) == SQLITE_ROW)
            status = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int percent = argc > 2 ? std::atoi(argv[2]) : 34;
    const fs::path dir = MakeTempDir("keyvane-noise");
    const fs::path xdg = dir / "xdg";
    const fs::path data = xdg / "Quellmark" / "Tessary" / "data";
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
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("KEYVANE_PORTS", options.link.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KEYVANE_TRACE_ALL", "1", 1);
        FILE* err = std::freopen(log.c_str(), "w", stderr);
        (void)err;
        execl((bin + "/keyvane").c_str(), "keyvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto ready = Clock::now() + std::chrono::seconds(20);
    while (!LogHas(log, "CheckingCard: Тайм аут") && Clock::now() < ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    sim.Execute("noise " + std::to_string(percent) + " card seed=11");
    std::vector<Lay> lays;
    int occupied17 = 0, occupied21 = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        const bool first = lays.size() % 2 == 0;
        const int locker = first ? 17 : 21;
        int& occupied = first ? occupied17 : occupied21;
        occupied = 1 - occupied; // each lay changes the locker's row
        lays.push_back({locker, occupied});
        sim.Execute("client " + std::to_string(locker) + " " + std::to_string(occupied) + " 0 3");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        sim.Execute("none");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    sim.Execute("noise 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the last writes land
    kill(station, SIGTERM);
    waitpid(station, nullptr, 0);
    sim.Stop();

    const std::vector<Row> rows =
        JournalRows(xdg / "Quellmark" / "Tessary" / "keyvane" / "journal.db");
    size_t on = 0, wrong = 0, saved = 0, lost = 0, other = 0, next = 0, missed = 0;
    for (const Row& r : rows) {
        if (r.kind == 5)
            ++lost;
        if (r.kind == 3 && r.outcome == 1)
            ++saved;
        if (r.kind != 1)
            continue;
        if (r.type != 4) {
            ++other;
            ++wrong;
            std::printf("wrong row: type %d %s\n", r.type, r.card.c_str());
            continue;
        }
        // A lay whose every read was spoilt is missed (the card lay too briefly), never
        // mistaken: the row must be one of the lays still to come, the next one as a rule.
        size_t at = next;
        while (at < lays.size() && (r.locker != lays[at].locker || r.occupied != lays[at].occupied))
            ++at;
        if (at == lays.size()) {
            ++wrong;
            std::printf("wrong row %zu: locker %d occupied %d (%s)\n", on, r.locker, r.occupied,
                        r.card.c_str());
        } else {
            missed += at - next;
            next = at + 1;
        }
        ++on;
    }
    const bool lastWrites =
        StatusOf(db, 17) == (occupied17 ? 2 : 1) && StatusOf(db, 21) == (occupied21 ? 2 : 1);
    const int damaged = LogCount(log, "SendCommand: контрольная сумма ответа не совпадает");
    std::printf("noisy line, %d%% of card replies spoilt, %d s: %zu lays, %d replies not taken "
                "(traced), %zu card rows in the journal, %zu wrong, %zu other cards, %zu lays "
                "missed, %zu writes saved, %zu links lost, last writes in the file: %s\n",
                percent, seconds, lays.size(), damaged, on, wrong, other, missed, saved, lost,
                lastWrites ? "yes" : "no");
    std::printf("floor: %zu lays -> %zu card rows and %zu saved writes with 0 wrong\n", lays.size(),
                lays.size(), lays.size());
    RemoveTempDir(dir);
    return wrong == 0 && lastWrites ? 0 : 1;
}
