// The adapter search over the system's port list, against simulated devices: absent ones, a
// busy one, one that answers without the banner.
#include "common/commands.h"
#include "link/search.h"
#include "link_fixture.h"
#include "platform/serial_port.h"

#include <cstdlib>

using namespace linktest;

namespace {

// The search's progress and errors; its posts go to the shared recording target.
class RecordingSearch : public SearchTarget {
public:
    void Post(int id) override { posted.Post(id); }
    void SetProgressRange(int max) override {
        std::lock_guard<std::mutex> lock(mu);
        range = max;
        steps = 0;
    }
    void StepProgress() override {
        std::lock_guard<std::mutex> lock(mu);
        ++steps;
    }
    void ShowError(const char16_t* text) override {
        std::lock_guard<std::mutex> lock(mu);
        errors.push_back(text);
    }
    int Range() {
        std::lock_guard<std::mutex> lock(mu);
        return range;
    }
    int Steps() {
        std::lock_guard<std::mutex> lock(mu);
        return steps;
    }

    RecordingTarget posted;
    std::mutex mu;
    std::vector<std::u16string> errors;
    int range = -1;
    int steps = 0;
};

class SearchTest : public ::testing::Test {
public:
    void SetUp() override {
        g_timing.identifyWaitMs = 100;
        g_timing.sendDirectWaitMs = 50;
        adapter = StartSim(dir, "adapter");
        noBanner = StartSim(dir, "nobanner");
        ASSERT_EQ(noBanner->Execute("banner Hello\\r\\n"), "ok\n");
        busy = StartSim(dir, "busy");
        ASSERT_EQ(holder.Open(U16(busy->LinkPath()).c_str()), 0);
    }
    void TearDown() override {
        ClearPortList();
        g_timing = Timing{};
    }
    void SetPorts(const std::vector<std::string>& names) {
        std::vector<std::string> ports;
        for (const std::string& n : names)
            ports.push_back(PortPath(dir, n));
        SetPortList(ports);
    }
    static std::vector<std::string> Got(SimAdapter& sim) {
        std::vector<std::string> out;
        for (const kxsim::ReceivedFrame& f : sim.Received())
            out.push_back(f.ident ? "ident" : "frame " + std::to_string(f.payload.size()));
        return out;
    }

    TempDir dir;
    std::unique_ptr<SimAdapter> adapter, noBanner, busy;
    platform::SerialPort holder; // another program that has the busy port open
    CPort port;
    RecordingSearch target;
};

} // namespace

TEST_F(SearchTest, FindsTheAdapterOnTheThirdOfFivePorts) {
    SetPorts({"busy", "nobanner", "adapter", "absent1", "absent2"});
    CAdapterSearch search(port, target);
    ASSERT_TRUE(search.StartThread());
    ASSERT_TRUE(target.posted.WaitFor(SEARCH_END_FOUND, 1, 5000));
    EXPECT_TRUE(search.Finish());

    EXPECT_EQ(target.posted.Ids(), (std::vector<int>{SEARCH_FOUND, SEARCH_END_FOUND}));
    EXPECT_EQ(target.Range(), 5);
    EXPECT_EQ(target.Steps(), 3);
    EXPECT_EQ(port.m_State, 2);
    EXPECT_STREQ(port.m_szSerial, "417");
    EXPECT_STREQ(port.m_szVersion, "3");
    EXPECT_STREQ(port.m_szModel, "The KX22");
    EXPECT_EQ(std::u16string(port.m_szDevice), U16(adapter->LinkPath()));
    EXPECT_FALSE(port.m_hPort.IsOpen());
    EXPECT_TRUE(Got(*busy).empty()) << "the busy port was written to";
    EXPECT_EQ(Got(*noBanner), (std::vector<std::string>{"ident"}));
    EXPECT_EQ(Got(*adapter), (std::vector<std::string>{"ident", "frame 3"}));
    const auto frames = adapter->Received();
    EXPECT_EQ(frames[1].payload, (std::vector<uint8_t>{0x02, 0x0E, 0x0A}));
    EXPECT_TRUE(target.errors.empty());
}

TEST_F(SearchTest, PassWithoutTheAdapterWaitsForRetryOrExit) {
    struct Case {
        std::vector<std::string> ports;
    } cases[] = {{{"absent1", "busy", "nobanner"}}, {{}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports.size());
        SetPorts(c.ports);
        RecordingSearch posts;
        CAdapterSearch search(port, posts);
        ASSERT_TRUE(search.StartThread());
        ASSERT_TRUE(posts.posted.WaitFor(SEARCH_NOT_FOUND, 1, 5000));
        EXPECT_EQ(posts.Range(), static_cast<int>(c.ports.size()));
        EXPECT_EQ(posts.Steps(), static_cast<int>(c.ports.size()));
        search.Retry(); // a second pass, from the start of the list
        ASSERT_TRUE(posts.posted.WaitFor(SEARCH_NOT_FOUND, 2, 5000));
        EXPECT_EQ(posts.Steps(), static_cast<int>(c.ports.size()));
        EXPECT_TRUE(search.Finish()); // waiting between passes: ends at once
        EXPECT_EQ(posts.posted.Ids(),
                  (std::vector<int>{SEARCH_NOT_FOUND, SEARCH_NOT_FOUND, SEARCH_NOT_FOUND}));
        EXPECT_EQ(port.m_State, 0);
    }
    EXPECT_TRUE(Got(*adapter).empty());
    EXPECT_EQ(Got(*noBanner), (std::vector<std::string>{"ident", "ident"}));
}

// With the real identification wait: leaving the dialog during a pass aborts the pass, and
// the thread ends without trying another port.
TEST_F(SearchTest, FinishAbortsARunningPass) {
    g_timing = Timing{};
    g_timing.searchThreadMs = 100;
    ASSERT_EQ(adapter->Execute("silent on"), "ok\n");
    SetPorts({"nobanner", "adapter"});
    ASSERT_EQ(noBanner->Execute("silent on"), "ok\n");
    CAdapterSearch search(port, target);
    ASSERT_TRUE(search.StartThread());
    for (int i = 0; i < 200 && Got(*noBanner).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(search.Finish()) << "the pass ended in time by itself";
    EXPECT_TRUE(Got(*adapter).empty()) << "a port was tried after the abort";
    EXPECT_TRUE(target.posted.Ids().empty());
    EXPECT_FALSE(port.m_hPort.IsOpen());
}

namespace {

// The passes no click started, as the dialog would journal them.
class WatchingSearch : public RecordingSearch {
public:
    void WatchPass(const char16_t* port, bool appeared) override {
        std::lock_guard<std::mutex> lock(mu);
        passes.emplace_back(port, appeared);
    }
    std::vector<std::pair<std::u16string, bool>> Passes() {
        std::lock_guard<std::mutex> lock(mu);
        return passes;
    }
    std::vector<std::pair<std::u16string, bool>> passes;
};

} // namespace

// After a pass that found nothing the search watches the ports: the adapter's port appearing
// (a pty made in the listed folder; on Windows, a port added to the system's list) is tried
// at once, by itself, not with a new pass over every port. Working without the adapter the
// thread starts watching with no pass at all.
TEST_F(SearchTest, APortThatAppearsIsTriedWithoutAClick) {
    for (const bool watchOnly : {false, true}) {
        SCOPED_TRACE(watchOnly ? "watching without a pass" : "after a pass");
        ASSERT_EQ(adapter->Execute("unplug"), "ok\n");
#ifdef _WIN32
        ClearPortList(); // the ports present, as the registry lists them
#else
        SetPorts({"nobanner", "adapter"});
#endif
        const size_t identsBefore = Got(*noBanner).size();
        WatchingSearch posts;
        CAdapterSearch search(port, posts);
        if (watchOnly) {
            ASSERT_TRUE(search.StartWatching());
        } else {
            ASSERT_TRUE(search.StartThread());
            ASSERT_TRUE(posts.posted.WaitFor(SEARCH_NOT_FOUND, 1, 5000));
        }
        ASSERT_EQ(adapter->Execute("plug"), "ok\n");
        ASSERT_TRUE(posts.posted.WaitFor(SEARCH_END_FOUND, 1, 10000));
        EXPECT_TRUE(search.Finish());

        const std::u16string where = U16(PortPath(dir, "adapter"));
        std::vector<int> expected{SEARCH_FOUND, SEARCH_END_FOUND};
        if (!watchOnly)
            expected.insert(expected.begin(), SEARCH_NOT_FOUND);
        EXPECT_EQ(posts.posted.Ids(), expected);
        EXPECT_EQ(posts.Passes(), (std::vector<std::pair<std::u16string, bool>>{{where, true}}));
        EXPECT_EQ(search.FoundPort(), where);
        EXPECT_EQ(port.m_State, 2);
        EXPECT_EQ(Got(*noBanner).size() - identsBefore, watchOnly ? 0u : 1u)
            << "the watch tried the ports that were there already";
        adapter->Execute("clear");
    }
}

// The adapter's own port, there all along but silent (a converter whose adapter lost power),
// is tried again every few seconds: no port appears to wake the watch.
TEST_F(SearchTest, TheLastAdaptersPortIsTriedAgain) {
    ASSERT_EQ(adapter->Execute("silent on"), "ok\n");
    SetPorts({"adapter"});
    WatchingSearch posts;
    CAdapterSearch search(port, posts);
    const std::u16string where = U16(PortPath(dir, "adapter"));
    search.SetLastAdapterPort(where);
    ASSERT_TRUE(search.StartThread());
    ASSERT_TRUE(posts.posted.WaitFor(SEARCH_NOT_FOUND, 1, 5000));
    ASSERT_EQ(adapter->Execute("silent off"), "ok\n");
    ASSERT_TRUE(posts.posted.WaitFor(SEARCH_END_FOUND, 1, 10000));
    EXPECT_TRUE(search.Finish());
    EXPECT_EQ(posts.posted.Ids(),
              (std::vector<int>{SEARCH_NOT_FOUND, SEARCH_FOUND, SEARCH_END_FOUND}));
    EXPECT_EQ(posts.Passes(), (std::vector<std::pair<std::u16string, bool>>{{where, false}}));
    EXPECT_EQ(port.m_State, 2);
}

#ifndef _WIN32
// A port made again while a pass is still busy with a later one (the converter plugged back
// during the 500 ms another port gets to answer) is tried within that pass, not after it.
TEST_F(SearchTest, APortMadeDuringAPassIsTriedInThatPass) {
    g_timing.identifyWaitMs = 1000; // room for the plug while the quiet port is waited for
    ASSERT_EQ(adapter->Execute("unplug"), "ok\n");
    ASSERT_EQ(noBanner->Execute("silent on"), "ok\n");
    SetPorts({"adapter", "nobanner"});
    WatchingSearch posts;
    CAdapterSearch search(port, posts);
    ASSERT_TRUE(search.StartThread());
    for (int i = 0; i < 500 && Got(*noBanner).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(Got(*noBanner).empty()) << "the pass never reached the quiet port";
    ASSERT_EQ(adapter->Execute("plug"), "ok\n");
    ASSERT_TRUE(posts.posted.WaitFor(SEARCH_END_FOUND, 1, 10000));
    EXPECT_TRUE(search.Finish());
    EXPECT_EQ(posts.posted.Ids(), (std::vector<int>{SEARCH_FOUND, SEARCH_END_FOUND}))
        << "found only after the pass had ended";
    EXPECT_EQ(search.FoundPort(), U16(PortPath(dir, "adapter")));
}
#endif
