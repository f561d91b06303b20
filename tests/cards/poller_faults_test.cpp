// The card-polling thread when its wait fails: a system call of the POSIX call table fails
// once while the simulated adapter answers on a real pseudo-terminal.
#include "common/strings.h"
#include "poller_fixture.h"
#include "tests/support/syscall_faults.h"

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace cards_test;
using testsupport::PosixCalls;
using testsupport::SyscallFaults;

// The port of the test running, whose poller's waits the faults pick.
const CPort* g_port = nullptr;

// The faults outlive TearDown, which joins the threads.
class PollerFaultTest : public PollerTest {
protected:
    void SetUp() override {
        PollerTest::SetUp();
        g_port = &port;
    }
    void TearDown() override {
        PollerTest::TearDown();
        g_port = nullptr;
    }
    SyscallFaults faults;
};

// The poller's own wait is the one that watches its stop event: the reader's waits, a blocked
// write and a command's wait for its reply watch other events.
bool PollerWait(pollfd* fds, nfds_t n, int) {
    for (nfds_t i = 0; i < n; ++i)
        if (g_port && fds[i].fd == g_port->m_hStopChecker.NativeHandle())
            return true;
    return false;
}

// A failed wait is traced and reported to the window once; the polling goes on, and the
// window's stop ends the thread the usual way, without a link failure.
TEST_F(PollerFaultTest, FailedWaitIsReportedOnceAndPollingGoesOn) {
    // The first waits are for the reader and for the first poll; the third is between polls.
    faults.FailNth<&PosixCalls::poll>(3, ENOMEM, PollerWait);
    Lay("none");
    testing::internal::CaptureStderr();
    Start();
    ASSERT_TRUE(target.WaitFor(ID_POLL_FAILURE, 1));
    const int readsNow = Reads(sim.Received());
    WaitReads(readsNow + 3);
    sim.Clear();
    EXPECT_EQ(port.StopThreads(), 0);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find(Utf16ToUtf8(StringText(227))), std::string::npos) << trace;
    EXPECT_EQ(target.Count(ID_POLL_FAILURE), 1);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
    EXPECT_EQ(port.m_nErrors.load(), 0);
    const Frames frames = sim.Received();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kStopping);
}

// Every wait of the polling thread fails once the test says so: the thread is known by
// the id its body records as it starts.
std::atomic<std::thread::id> g_pollerThread;
std::atomic<bool> g_pollerWaitsFail{false};

void RecordingChecker(CPort* port) {
    g_pollerThread = std::this_thread::get_id();
    CheckingCard(port);
}

// Waits that keep failing repeat the report; the window's stop still ends the thread (it
// is aborted when its time is up, as it cannot see the stop) instead of hanging the window.
TEST_F(PollerFaultTest, WaitsThatKeepFailingStillEndAtTheStop) {
    g_timing.stopThreadMs = 200;
    g_pollerWaitsFail = false;
    faults.FailFrom<&PosixCalls::poll>(1, ENOMEM, [](pollfd*, nfds_t, int) {
        return g_pollerWaitsFail.load() && std::this_thread::get_id() == g_pollerThread.load();
    });
    Lay("none");
    Start(nullptr, RecordingChecker);
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    g_pollerWaitsFail = true;
    ASSERT_TRUE(target.WaitFor(ID_POLL_FAILURE, 3)) << "each failed wait is reported";
    EXPECT_EQ(port.StopThreads(), -1) << "the poller had to be aborted";
    EXPECT_EQ(port.m_nThreads.load(), 0);
    EXPECT_FALSE(port.m_hPort.IsOpen());
}

} // namespace
