// What the crash outbox costs a card: the put on the user-interface thread before the dialog
// opens (synced to the disk), and the removal on the writer's thread once the row is saved
// (not synced).
#include "common/text.h"
#include "journal/write_outbox.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

void BM_OutboxPut(benchmark::State& state) {
    const std::filesystem::path dir = MakeTempDir("kv-outbox-bench");
    CWriteOutbox outbox;
    std::u16string error;
    if (!outbox.Open(OutboxPathIn(Utf8ToUtf16(dir.string() + "/")), error)) {
        state.SkipWithError("the outbox does not open");
        return;
    }
    int32_t locker = 0;
    for (auto _ : state) {
        LockerWrite w{++locker % 50, 2, 0x12, 2, {true, 1, 0x10}};
        benchmark::DoNotOptimize(outbox.Put(w));
    }
    RemoveTempDir(dir);
}
BENCHMARK(BM_OutboxPut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutboxRemoveOnSaved(benchmark::State& state) {
    const std::filesystem::path dir = MakeTempDir("kv-outbox-bench");
    CWriteOutbox outbox;
    std::u16string error;
    if (!outbox.Open(OutboxPathIn(Utf8ToUtf16(dir.string() + "/")), error)) {
        state.SkipWithError("the outbox does not open");
        return;
    }
    WriteOutcome saved;
    saved.Status = 2;
    saved.Flags = 0x12;
    saved.state = WriteState::Saved;
    for (auto _ : state) {
        state.PauseTiming();
        LockerWrite w{7, 2, 0x12, 2, {true, 1, 0x10}};
        outbox.Put(w);
        saved.locker = 7;
        saved.tickets = {w.ticket};
        state.ResumeTiming();
        outbox.OnWriteOutcome(saved);
    }
    RemoveTempDir(dir);
}
BENCHMARK(BM_OutboxRemoveOnSaved)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
