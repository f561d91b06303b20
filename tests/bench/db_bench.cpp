// The open sequence on a large locker map (budget: under 100 ms).
#include "common/text.h"
#include "db/locker_db.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The database is made once per run in a folder of its own.
struct LargeDatabase {
    std::filesystem::path dir;
    std::u16string locker, journal;
    bool ok = false;

    LargeDatabase() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvbench.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        dir = pattern;
        std::string error;
        ok = lockerdb::WriteLargeDatabase((dir / "qmlocks.db").string(), 10000, 20, error);
        if (!ok)
            std::fprintf(stderr, "%s\n", error.c_str());
        locker = Utf8ToUtf16((dir / "qmlocks.db").string());
        journal = Utf8ToUtf16((dir / "qmtapes.db").string());
    }
    ~LargeDatabase() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

LargeDatabase& Database() {
    static LargeDatabase db;
    return db;
}

void BM_OpenAndLoad(benchmark::State& state) {
    LargeDatabase& data = Database();
    if (!data.ok) {
        state.SkipWithError("the database could not be made");
        return;
    }
    for (auto _ : state) {
        CLockerDb db;
        std::u16string error;
        bool ok = db.OpenLockerDatabase(data.locker.c_str(), error) &&
                  db.OpenJournalAndLoad(data.journal.c_str(), error);
        if (!ok) {
            state.SkipWithError("the open sequence failed");
            return;
        }
        benchmark::DoNotOptimize(db.Sheets().data());
    }
    state.counters["lockers"] = 10000;
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
