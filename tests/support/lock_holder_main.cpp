// A second program on the locker file, as the management program uses it: it takes a lock,
// says "held", keeps the lock for the time asked, lets go and says "released".
//   kv-lock-holder <file> exclusive|immediate|select <milliseconds> [statements]
// The statements, when given, run inside an "exclusive" or "immediate" hold before "held" is
// said: a change the other program commits when it lets go.
// "exclusive" and "immediate" hold a BEGIN EXCLUSIVE or BEGIN IMMEDIATE transaction; "select"
// keeps a read open by stepping a SELECT over Boxes slowly, row by row.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int Fail(sqlite3* db, const char* what) {
    std::fprintf(stderr, "kv-lock-holder: %s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
    sqlite3_close(db);
    return 1;
}

void Say(const char* word) {
    std::printf("%s\n", word);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr,
                     "usage: kv-lock-holder <file> exclusive|immediate|select <ms> [sql]\n");
        return 2;
    }
    const std::string mode = argv[2];
    const auto hold = std::chrono::milliseconds(std::atoi(argv[3]));
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK)
        return Fail(db, "open");
    sqlite3_busy_timeout(db, 10000);
    const auto until = [&] { return std::chrono::steady_clock::now() + hold; };

    if (mode == "exclusive" || mode == "immediate") {
        const std::string begin = mode == "exclusive" ? "BEGIN EXCLUSIVE;" : "BEGIN IMMEDIATE;";
        if (sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(db, begin.c_str());
        if (argc == 5 && sqlite3_exec(db, argv[4], nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(db, argv[4]);
        Say("held");
        std::this_thread::sleep_until(until());
        if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
            return Fail(db, "COMMIT");
    } else if (mode == "select") {
        // Rows without end, so the read stays open however long it is held.
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db,
                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                               "SELECT x, (SELECT count(*) FROM Boxes) FROM c;",
                               -1, &stmt, nullptr) != SQLITE_OK)
            return Fail(db, "prepare");
        if (sqlite3_step(stmt) != SQLITE_ROW)
            return Fail(db, "step");
        Say("held");
        const auto end = until();
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (sqlite3_step(stmt) != SQLITE_ROW)
                return Fail(db, "step");
        }
        sqlite3_finalize(stmt);
    } else {
        return Fail(db, "unknown mode");
    }
    Say("released");
    sqlite3_close(db);
    return 0;
}
