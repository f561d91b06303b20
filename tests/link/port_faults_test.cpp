// CPort when a system call fails: the line settings, the frame writer, the reader's wait and
// the start of the worker threads, each reached by failing exactly one call of the POSIX
// call table while the simulated adapter answers on a real pseudo-terminal.
#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "link_fixture.h"
#include "res/string_ids.h"
#include "tests/support/syscall_faults.h"

// The kernel's termios2 requests, as the serial port uses them.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace linktest;
using testsupport::PosixCalls;
using testsupport::SyscallFaults;

namespace {

const uint8_t kFollowUp[3] = {0x02, 0x0E, 0x0A};

std::u16string Message(int id, int code, const std::u16string& name = {}) {
    char16_t text[CPort::kMessageSize];
    FormatText(text, CPort::kMessageSize, StringText(id), code, name.c_str());
    return text;
}

bool HasTty(const pollfd* fds, nfds_t n) {
    for (nfds_t i = 0; i < n; ++i)
        if (::isatty(fds[i].fd))
            return true;
    return false;
}

// The faults are a member, so they are put back after TearDown has joined the threads.
class PortFaultTest : public LinkFixture {
public:
    int Send(unsigned timeoutMs) {
        uint8_t reply[CPort::kFrameSize];
        int length = 0;
        return port.SendCommand(kFollowUp, 3, timeoutMs, reply, &length);
    }
    std::u16string LinkMessage() {
        std::lock_guard<std::mutex> lock(port.MessageLock());
        return port.m_szMessage;
    }
    // The port is closed and released: another open of the device succeeds.
    void ExpectReleased() {
        EXPECT_FALSE(port.m_hPort.IsOpen());
        platform::SerialPort other;
        EXPECT_EQ(other.Open(U16(sim->LinkPath()).c_str()), 0);
    }

    SyscallFaults faults;
};

} // namespace

// Each setup step of both opens that fails reports its own message with the code and the
// device path, and leaves the port closed; the 256000 step fails silently (-1).
TEST_F(PortFaultTest, FailedLineSettingsCloseThePortWithTheirMessage) {
    auto setLine = [](int nth) {
        return [nth](SyscallFaults& f) {
            f.FailNth<&PosixCalls::ioctl>(
                nth, EINVAL, [](int, unsigned long request, void*) { return request == TCSETS2; });
        };
    };
    auto descriptorCheck = [](int nth) {
        return [nth](SyscallFaults& f) { f.FailNth<&PosixCalls::fcntl>(nth, EIO); };
    };
    struct Case {
        const char* what;
        bool working; // StartWorking, else OpenForSearch
        std::function<void(SyscallFaults&)> fault;
        int result;
        int message; // 0: the text stays empty
        int code;
    } cases[] = {
        {"256000 refused", false, setLine(1), -1, 0, 0},
        {"115200 refused", false, setLine(2), 1, 189, EINVAL},
        {"queue sizes", false, descriptorCheck(1), 1, 190, EIO},
        {"time-outs", false, descriptorCheck(2), 1, 191, EIO},
        {"working: 115200 refused", true, setLine(1), 1, 189, EINVAL},
        {"working: queue sizes", true, descriptorCheck(1), 1, 190, EIO},
        {"working: time-outs", true, descriptorCheck(2), 1, 191, EIO},
    };
    const std::u16string device = U16(sim->LinkPath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyscallFaults scoped;
        c.fault(scoped);
        char16_t text[CPort::kTextSize] = {};
        int result;
        if (c.working) {
            CopyText(port.m_szDevice, CPort::kMessageSize, device);
            result = port.StartWorking(text);
        } else {
            result = port.OpenForSearch(device.c_str(), text);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::u16string(text), c.message ? Message(c.message, c.code, device) : u"");
        ExpectReleased();
    }
}

// A write the driver refuses leaves 215 with its code in the link's text; one whose wait for
// the driver fails leaves 214. The command then has no reply, and the next one works.
TEST_F(PortFaultTest, FailedWritesLeaveTheirMessageAndTheLinkGoesOn) {
    auto ttyWrite = [](int fd, const void*, size_t) { return ::isatty(fd) == 1; };
    struct Case {
        const char* what;
        std::function<void(SyscallFaults&)> fault;
        std::u16string message;
    } cases[] = {
        {"write fails", [&](SyscallFaults& f) { f.FailNth<&PosixCalls::write>(1, EIO, ttyWrite); },
         Message(215, EIO)},
        {"wait for the driver fails",
         [&](SyscallFaults& f) {
             f.FailNth<&PosixCalls::write>(1, EAGAIN, ttyWrite);
             f.FailNth<&PosixCalls::poll>(1, ENOMEM, [](pollfd* fds, nfds_t n, int) {
                 return n > 0 && (fds[n - 1].events & POLLOUT);
             });
         },
         Message(214, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault(faults);
        StartWorking(IdleChecker);
        const size_t received = sim->Received().size();
        {
            TraceCapture trace;
            EXPECT_EQ(Send(300), -1);
            EXPECT_TRUE(trace.Has(StringText(237))) << "no reply";
        }
        EXPECT_EQ(LinkMessage(), c.message);
        EXPECT_EQ(sim->Received().size(), received) << "nothing reached the adapter";
        EXPECT_EQ(Send(1500), 0) << "only the one write failed";
        EXPECT_EQ(port.m_nErrors.load(), 0) << "a failed write is no fatal link error";
        EXPECT_EQ(port.StopThreads(), 0);
        platform::sys::ResetCalls();
    }
}

// A failed wait of the reader is a fatal link error: 225 with its code, both threads end and
// the last one posts one link failure.
TEST_F(PortFaultTest, FailedReaderWaitEndsTheLinkOnce) {
    faults.FailNth<&PosixCalls::poll>(1, ENOMEM, [](pollfd* fds, nfds_t n, int) {
        return n > 1 && (fds[n - 1].events & POLLIN) && HasTty(fds, n);
    });
    TraceCapture trace;
    StartWorking(IdleChecker);
    ASSERT_TRUE(target.WaitFor(ID_LINK_FAILURE, 1, 3000));
    EXPECT_EQ(port.StopThreads(), 0);
    EXPECT_TRUE(SyscallFaults::Fired<&PosixCalls::poll>());
    // Said in the system's words: the errno's name and text, not a call of another system.
    char16_t said[CPort::kMessageSize];
    FormatText(said, CPort::kMessageSize, StringText(IDS_LINK_PORT_WAIT_FAILED), u"ENOMEM",
               Utf8ToUtf16(std::strerror(ENOMEM)).c_str());
    EXPECT_TRUE(trace.Has(said)) << trace.Text();
    EXPECT_EQ(port.m_nErrors.load(), 1);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 1);
    EXPECT_FALSE(port.m_hPort.IsOpen());
}

// A wait that keeps failing on the worker threads is still one fatal error: the reader
// leaves at once instead of reporting it again and again.
TEST_F(PortFaultTest, ReaderWaitThatKeepsFailingIsReportedOnce) {
    const std::thread::id testThread = std::this_thread::get_id();
    faults.FailFrom<&PosixCalls::poll>(1, ENOMEM, [testThread](pollfd*, nfds_t, int) {
        return std::this_thread::get_id() != testThread;
    });
    StartWorking(IdleChecker);
    ASSERT_TRUE(target.WaitFor(ID_LINK_FAILURE, 1, 3000));
    EXPECT_EQ(port.StopThreads(), 0);
    EXPECT_EQ(port.m_nErrors.load(), 1);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 1);
}

// A thread that cannot start is reported with its code: the reader's (192) starts nothing,
// the poller's (193) leaves the reader to a plain stop, and neither is a link failure.
TEST_F(PortFaultTest, FailedThreadStartReportsItsCode) {
    struct Case {
        int nth;
        int message;
    } cases[] = {{1, 192}, {2, 193}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        SyscallFaults scoped;
        scoped.FailNth<&PosixCalls::pthread_create>(c.nth, EAGAIN);
        Identified(*sim);
        port.SetCheckerProc(IdleChecker);
        char16_t text[CPort::kTextSize] = {};
        EXPECT_EQ(port.StartThreads(text), EAGAIN);
        EXPECT_EQ(std::u16string(text), Message(c.message, EAGAIN));
        EXPECT_EQ(port.m_nThreads.load(), c.message == 192 ? 0 : 1) << "the reader runs";
        EXPECT_EQ(port.StopThreads(), 0);
        EXPECT_EQ(port.m_nThreads.load(), 0);
        EXPECT_FALSE(port.m_hPort.IsOpen());
        EXPECT_EQ(SyscallFaults::Matched<&PosixCalls::pthread_create>(), c.nth);
    }
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
}
