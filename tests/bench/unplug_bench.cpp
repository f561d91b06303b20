// How soon a new adapter search can start after the adapter is unplugged: from the unplug to
// the link failure report, and on to the end of the stop the main window makes before it
// opens the search. And how soon a search that found nothing finds the adapter plugged in
// again, with no click: from the plug to the search's end with the adapter found. The unplugs are
// spread over the poll interval, with no card and with a card on the adapter, or come while a card
// read waits for its reply; the desk's time constants.
#include "cards/card_poller.h"
#include "common/commands.h"
#include "common/text.h"
#include "common/timing.h"
#include "db/locker_db.h"
#include "key_database.h"
#include "link/search.h"
#include "tests/support/found_port.h"
#include "tests/support/recording_target.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Argument 0: the number of unplugs; argument 1: 1 when each unplug comes while a card read
// waits for a reply the adapter is late with.
void UnplugToSearch(benchmark::State& state) {
    const int unplugs = static_cast<int>(state.range(0));
    const bool duringRead = state.range(1) != 0;
    g_timing = Timing{};
    TempDir dir("kv-unplug-bench");
    SimProcess sim;
    CLockerDb db;
    if (!sim.Start(dir.Path() + "/adapter") || !MakeKeyDatabase(dir.Path() + "/locks.db", db)) {
        state.SkipWithError("no simulator or database");
        return;
    }
    const int interval = static_cast<int>(g_timing.pollIntervalMs);
    std::vector<double> toReport, toSearch;
    for (auto _ : state) {
        for (int i = 0; i < unplugs; ++i) {
            RecordingTarget target;
            g_hMainWnd.store(&target);
            CPort port;
            PrepareFoundPort(port, sim.Link(), &db);
            sim.Command(i % 2 ? "client 17 1 0 3" : "none");
            char16_t text[CPort::kTextSize] = {};
            if (port.StartThreads(text) != 0 || !target.WaitFor(ID_CARD_CHANGED, 1)) {
                state.SkipWithError("the link did not start");
                break;
            }
            if (duringRead) {
                // The next read's reply comes after 3 s; the unplug falls into that wait.
                sim.Command("delay 3000");
                std::this_thread::sleep_for(std::chrono::milliseconds(interval + 100));
            } else {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds((2 * i + 1) * interval / (2 * unplugs)));
            }
            const auto unplugged = Clock::now();
            sim.Command("unplug");
            if (!target.WaitFor(ID_LINK_FAILURE, 1)) {
                state.SkipWithError("no link failure");
                break;
            }
            const auto reported = Clock::now();
            port.StopThreads(); // what the main window does before it opens the search
            const auto stopped = Clock::now();
            toReport.push_back(Ms(reported - unplugged));
            toSearch.push_back(Ms(stopped - unplugged));
            g_hMainWnd.store(nullptr);
            sim.Command("delay 0");
            sim.Command("plug");
        }
    }
    if (toSearch.empty())
        return;
    std::sort(toReport.begin(), toReport.end());
    std::sort(toSearch.begin(), toSearch.end());
    state.counters["report_median_ms"] = toReport[toReport.size() / 2];
    state.counters["search_median_ms"] = toSearch[toSearch.size() / 2];
    state.counters["search_worst_ms"] = toSearch.back();
    state.counters["search_best_ms"] = toSearch.front();
    state.counters["unplugs"] = static_cast<double>(toSearch.size());
}

// The search's reports, for the plug benchmark: only its posts matter.
class PostsOnly : public SearchTarget {
public:
    void Post(int id) override { posts.Post(id); }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void ShowError(const char16_t*) override {}
    RecordingTarget posts;
};

// Argument 0: the number of plugs; argument 1: 1 when the station works without the adapter
// (the watch with no pass), 0 after a pass of the search dialog that found nothing. The
// floor is the identification itself: the wait for the answer and for the command after it.
void PlugToFound(benchmark::State& state) {
    const int plugs = static_cast<int>(state.range(0));
    const bool watchOnly = state.range(1) != 0;
    g_timing = Timing{};
    TempDir dir("kv-plug-bench");
    SimProcess sim;
    if (!sim.Start(dir.Path() + "/adapter")) {
        state.SkipWithError("no simulator");
        return;
    }
    setenv("KEYVANE_PORTS", sim.Link().c_str(), 1);
    std::vector<double> found;
    for (auto _ : state) {
        for (int i = 0; i < plugs; ++i) {
            sim.Command("unplug");
            CPort port;
            PostsOnly target;
            CAdapterSearch search(port, target);
            const bool started = watchOnly ? search.StartWatching() : search.StartThread();
            if (!started || (!watchOnly && !target.posts.WaitFor(SEARCH_NOT_FOUND, 1))) {
                state.SkipWithError("the search did not run");
                break;
            }
            const auto plugged = Clock::now();
            sim.Command("plug");
            if (!target.posts.WaitFor(SEARCH_END_FOUND, 1)) {
                state.SkipWithError("the adapter was not found again");
                break;
            }
            found.push_back(Ms(Clock::now() - plugged));
            search.Finish();
        }
    }
    unsetenv("KEYVANE_PORTS");
    if (found.empty())
        return;
    std::sort(found.begin(), found.end());
    state.counters["found_median_ms"] = found[found.size() / 2];
    state.counters["found_worst_ms"] = found.back();
    state.counters["floor_ms"] = g_timing.identifyWaitMs + g_timing.sendDirectWaitMs;
    state.counters["plugs"] = static_cast<double>(found.size());
}

BENCHMARK(PlugToFound)->Args({5, 0})->Args({5, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(UnplugToSearch)
    ->Args({10, 0})
    ->Args({5, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
