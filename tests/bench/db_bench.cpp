// The open sequence on a large locker map (budget: under 100 ms for 10,000 lockers).
#include "common/text.h"
#include "db/locker_db.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

// The database is made once per run in a folder of its own.
struct LargeDatabase {
    std::filesystem::path dir;
    std::u16string locker, journal;
    bool ok = false;

    explicit LargeDatabase(int lockers = 10000, int sheets = 20) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvbench.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        dir = pattern;
        std::string error;
        ok = lockerdb::WriteLargeDatabase((dir / "qmlocks.db").string(), lockers, sheets, error);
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

// The open sequence on `data`, timed per iteration.
void OpenAndLoad(benchmark::State& state, LargeDatabase& data, int lockers) {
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
    state.counters["lockers"] = lockers;
}

void BM_OpenAndLoad(benchmark::State& state) {
    OpenAndLoad(state, Database(), 10000);
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond);

// 100,000 lockers on 1 sheet and on 200: the load should cost about the same either way.
void BM_OpenAndLoadSheets(benchmark::State& state) {
    static std::map<int, std::unique_ptr<LargeDatabase>> made;
    const int sheets = static_cast<int>(state.range(0));
    std::unique_ptr<LargeDatabase>& data = made[sheets];
    if (!data)
        data = std::make_unique<LargeDatabase>(100000, sheets);
    OpenAndLoad(state, *data, 100000);
}
BENCHMARK(BM_OpenAndLoadSheets)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
