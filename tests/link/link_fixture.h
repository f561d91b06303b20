#pragma once
// What the link tests share: a simulated adapter, a recording main-window target, and
// shortened time constants. On POSIX the adapter is the simulator on a real pseudo-terminal
// in a private temporary folder; on Windows the same adapter model sits behind a port of the
// serial driver model (tests/win32), and the port list is the driver's registry list.
#include "common/command_target.h"
#include "common/text.h"
#include "common/timing.h"
#include "link/port.h"
#include "tests/support/recording_target.h"
#include "tests/support/temp_dir.h"
#include "trace_capture.h"
#ifdef _WIN32
#include "tests/win32/model_adapter.h"
#else
#include "tools/kx2207-sim/simulator.h"
#endif

#include <algorithm>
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

inline std::u16string U16(const std::string& s) {
    return Utf8ToUtf16(s);
}

#ifdef _WIN32
using SimAdapter = win32_test::ModelAdapter;

// The port that stands for `name` in this test program: COM20 and up, one per name.
inline std::string PortPath(const TempDir&, const std::string& name) {
    static std::mutex mu;
    static std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(mu);
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end())
        it = names.insert(names.end(), name);
    return "COM" + std::to_string(20 + (it - names.begin()));
}

inline std::unique_ptr<SimAdapter> StartSim(const TempDir& dir, const std::string& name) {
    auto sim = std::make_unique<SimAdapter>(U16(PortPath(dir, name)));
    EXPECT_TRUE(sim->Start());
    return sim;
}

// The system's port list, in this order: the registry's list of the driver model.
inline void SetPortList(const std::vector<std::string>& ports) {
    std::vector<std::u16string> names;
    for (const std::string& p : ports)
        names.push_back(U16(p));
    win32_test::Driver().SetListedPorts(names);
}
inline void ClearPortList() {
    win32_test::Driver().ClearListedPorts();
}
#else
using SimAdapter = kxsim::Simulator;

inline std::string PortPath(const TempDir& dir, const std::string& name) {
    return dir.Path() + "/" + name;
}

// An adapter (or something on a serial port that is not one) at `dir`/`name`.
inline std::unique_ptr<SimAdapter> StartSim(const TempDir& dir, const std::string& name) {
    kxsim::Options o;
    o.link = PortPath(dir, name);
    o.log = dir.Path() + "/" + name + ".log";
    auto sim = std::make_unique<SimAdapter>(o);
    std::string error;
    EXPECT_TRUE(sim->Start(&error)) << error;
    return sim;
}

// The system's port list, in this order: KEYVANE_PORTS replaces enumeration.
inline void SetPortList(const std::vector<std::string>& ports) {
    std::string list;
    for (const std::string& p : ports)
        list += (list.empty() ? "" : ":") + p;
    setenv("KEYVANE_PORTS", list.c_str(), 1);
}
inline void ClearPortList() {
    unsetenv("KEYVANE_PORTS");
}
#endif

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
    void Identified(const SimAdapter& at) {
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
    std::unique_ptr<SimAdapter> sim;
    CPort port;
};

// A poller that sends nothing and ends when asked: the test thread makes the exchanges.
inline void IdleChecker(CPort* port) {
    platform::Event* stop[] = {&port->m_hStopChecker};
    port->CheckerWait(stop, 1, platform::kInfinite);
    port->ThreadFinished(229);
}

} // namespace linktest
