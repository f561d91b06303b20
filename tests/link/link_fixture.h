#pragma once
// What the link tests share: a simulated adapter on a real pseudo-terminal in a private
// temporary folder, a recording main-window target, and shortened time constants.
#include "common/command_target.h"
#include "common/text.h"
#include "common/timing.h"
#include "link/port.h"
#include "tests/support/recording_target.h"
#include "tests/support/temp_dir.h"
#include "tools/kx2207-sim/simulator.h"
#include "trace_capture.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace linktest {

// An adapter (or something on a serial port that is not one) at `dir`/`name`.
inline std::unique_ptr<kxsim::Simulator> StartSim(const TempDir& dir, const std::string& name) {
    kxsim::Options o;
    o.link = dir.Path() + "/" + name;
    o.log = dir.Path() + "/" + name + ".log";
    auto sim = std::make_unique<kxsim::Simulator>(o);
    std::string error;
    EXPECT_TRUE(sim->Start(&error)) << error;
    return sim;
}

inline std::u16string U16(const std::string& s) {
    return Utf8ToUtf16(s);
}

class LinkFixture : public ::testing::Test {
public:
    void SetUp() override {
        g_timing.identifyWaitMs = 100;
        g_timing.sendDirectWaitMs = 50;
        g_timing.stopThreadMs = 1000;
        g_timing.searchThreadMs = 1000;
        g_hMainWnd = &target;
        sim = StartSim(dir, "adapter");
    }
    void TearDown() override {
        port.StopThreads();
        g_hMainWnd = nullptr;
        if (sim)
            sim->Stop();
        g_timing = Timing{};
    }
    // The state a successful search leaves: identified, the adapter's path in m_szDevice.
    void Identified(const kxsim::Simulator& at) {
        port.ResetState();
        CopyText(port.m_szDevice, CPort::kMessageSize, U16(at.LinkPath()));
        port.m_State = 2;
    }
    // Starts both threads with `checker` and waits for the reader to be ready.
    void StartWorking(CPort::CheckerProc checker) {
        Identified(*sim);
        port.SetCheckerProc(checker);
        char16_t text[CPort::kTextSize] = {};
        ASSERT_EQ(port.StartThreads(text), 0);
        platform::Event* ready[] = {&port.m_hReaderReady};
        ASSERT_EQ(platform::WaitAny(ready, 1, 3000), 0) << "the reader never got ready";
    }
    std::string Exec(const std::string& line) { return sim->Execute(line); }

    TempDir dir{"kv-link"};
    RecordingTarget target;
    std::unique_ptr<kxsim::Simulator> sim;
    CPort port;
};

// A poller that sends nothing and ends when asked: the test thread makes the exchanges.
inline void IdleChecker(CPort* port) {
    platform::Event* stop[] = {&port->m_hStopChecker};
    port->CheckerWait(stop, 1, platform::kInfinite);
    port->ThreadFinished(229);
}

} // namespace linktest
