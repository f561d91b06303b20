// How long a card laid on the adapter takes to reach the window, with the real poll interval.
// The lays are spread evenly over the poll interval, so the median shows the average wait
// (half the interval) plus the exchanges, and the worst shows a lay just after a poll.
#include "cards/card_poller.h"
#include "common/commands.h"
#include "common/text.h"
#include "common/timing.h"
#include "db/locker_db.h"
#include "key_database.h"
#include "tests/support/recording_target.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void CardLaidToNotification(benchmark::State& state) {
    const int lays = static_cast<int>(state.range(0));
    g_timing = Timing{}; // the desk's values
    TempDir dir("kv-cards-bench");
    SimProcess sim;
    CLockerDb db;
    RecordingTarget target;
    if (!sim.Start(dir.Path() + "/adapter") || !MakeKeyDatabase(dir.Path() + "/locks.db", db)) {
        state.SkipWithError("no simulator or database");
        return;
    }
    g_hMainWnd.store(&target);
    CPort port;
    port.ResetState();
    CopyText(port.m_szDevice, CPort::kMessageSize, Utf8ToUtf16(sim.Link()));
    port.m_State = 2;
    port.m_pKeys = &db;
    UseCardPolling(port);
    sim.Command("none");
    char16_t text[CPort::kTextSize] = {};
    if (port.StartThreads(text) != 0 || !target.WaitFor(ID_CARD_CHANGED, 1)) {
        state.SkipWithError("the link did not start");
        g_hMainWnd.store(nullptr);
        return;
    }

    // Offsets into the poll interval, one per lay, evenly spread and shuffled.
    const int interval = static_cast<int>(g_timing.pollIntervalMs);
    std::vector<int> offsets;
    for (int i = 0; i < lays; ++i)
        offsets.push_back((2 * i + 1) * interval / (2 * lays));
    std::shuffle(offsets.begin(), offsets.end(), std::mt19937(7));

    std::vector<double> latencies;
    int notifications = 1;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < lays; ++i) {
            // Right after a notification the poller starts a fresh interval.
            std::this_thread::sleep_for(std::chrono::milliseconds(offsets[i]));
            const auto laid = Clock::now();
            sim.Command(i % 2 ? "client 18 0 0 3" : "client 17 1 0 3");
            if (!target.WaitFor(ID_CARD_CHANGED, ++notifications)) {
                state.SkipWithError("no notification");
                break;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - laid).count());
            sim.Command("none");
            target.WaitFor(ID_CARD_CHANGED, ++notifications);
        }
    }
    port.StopThreads();
    g_hMainWnd.store(nullptr);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    const size_t n = latencies.size();
    const double median = n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2;
    state.counters["median_ms"] = median;
    state.counters["worst_ms"] = latencies.back();
    state.counters["best_ms"] = latencies.front();
    state.counters["expected_ms"] = interval / 2.0;
    state.counters["lays"] = static_cast<double>(n);
}

BENCHMARK(CardLaidToNotification)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
