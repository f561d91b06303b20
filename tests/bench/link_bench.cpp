// One SendCommand round trip through the reader thread against the simulated adapter on a
// pseudo-terminal. A pseudo-terminal moves bytes without a baud rate, so the time measured
// is what the station and the device add; the counters set it beside the time the same
// bytes take on the wire at 115200 baud (10 bits a byte). Budget: within 2 ms of the wire.
// Also the cost of opening a port for the search.
#include "common/text.h"
#include "link/frame_codec.h"
#include "link/port.h"
#include "tests/support/temp_dir.h"
#include "tools/kx2207-sim/simulator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

void IdleChecker(CPort* port) {
    platform::Event* stop[] = {&port->m_hStopChecker};
    port->CheckerWait(stop, 1, platform::kInfinite);
    port->ThreadFinished(229);
}

// The simulator on a pseudo-terminal in `dir`, with no log; null, the benchmark skipped
// with the reason, when it did not start.
std::unique_ptr<kxsim::Simulator> StartSim(benchmark::State& state, const TempDir& dir) {
    kxsim::Options o;
    o.link = dir.Path() + "/kx";
    o.log = "none";
    auto sim = std::make_unique<kxsim::Simulator>(o);
    std::string error;
    if (!sim->Start(&error)) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    return sim;
}

void RoundTrip(benchmark::State& state, std::vector<uint8_t> payload, const char* card) {
    const TempDir dir("kv-link-bench");
    const std::unique_ptr<kxsim::Simulator> sim = StartSim(state, dir);
    if (!sim)
        return;
    sim->Execute(card);
    CPort port;
    CopyText(port.m_szDevice, CPort::kMessageSize, Utf8ToUtf16(sim->LinkPath()));
    port.m_State = 2;
    port.SetCheckerProc(IdleChecker);
    char16_t text[CPort::kTextSize];
    port.StartThreads(text);
    platform::Event* ready[] = {&port.m_hReaderReady};
    platform::WaitAny(ready, 1, 3000);

    uint8_t reply[CPort::kFrameSize];
    int length = 0;
    std::vector<double> us;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int r = port.SendCommand(payload.data(), static_cast<int>(payload.size()), 1500, reply,
                                 &length);
        auto end = std::chrono::steady_clock::now();
        if (r != 0) {
            state.SkipWithError("no reply");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    port.StopThreads();
    sim->Stop();
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    uint8_t frame[frame::kMaxFrame];
    const int sent = frame::Pack(payload.data(), static_cast<int>(payload.size()), frame, nullptr);
    const int received = port.m_Command.nRx; // raw, escapes included
    const double wireUs = (sent + received) * 10.0 / 115200.0 * 1e6;
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
    state.counters["wire_us"] = wireUs;
    state.counters["bytes"] = sent + received;
}

void BM_FollowUpRoundTrip(benchmark::State& state) {
    RoundTrip(state, {0x02, 0x0E, 0x0A}, "none");
}
void BM_CardReadRoundTrip(benchmark::State& state) {
    RoundTrip(state, {0x61, 0x0B, 0x64, 0x03}, "client 300 1 0 3");
}

// What one port costs the search before its identification: the open with its claims (the
// lock file, and the look through the other processes' open descriptors), the two line
// settings, and the close with the lock file's removal. The counter shows the processes there
// were to look through.
void BM_OpenForSearch(benchmark::State& state) {
    const TempDir dir("kv-link-bench");
    const std::unique_ptr<kxsim::Simulator> sim = StartSim(state, dir);
    if (!sim)
        return;
    CPort port;
    const std::u16string name = Utf8ToUtf16(sim->LinkPath());
    char16_t text[CPort::kTextSize];
    for (auto _ : state) {
        if (port.OpenForSearch(name.c_str(), text) != 0) {
            state.SkipWithError("the port did not open");
            break;
        }
        port.m_hPort.Close();
    }
    int processes = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc"))
        processes += std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0]));
    state.counters["processes"] = processes;
    sim->Stop();
}

} // namespace

BENCHMARK(BM_OpenForSearch)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_FollowUpRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CardReadRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK_MAIN();
