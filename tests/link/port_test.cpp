// CPort against the simulated adapter (a real pseudo-terminal on POSIX, the serial driver
// model on Windows): the command exchange, the reader's delivery rule, fatal link errors and
// the start and stop of the worker threads.
#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "link/monitor_mask.h"
#include "link_fixture.h"
#include "platform/port_diagnostics.h"
#include "res/string_ids.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace linktest;
using Bytes = std::vector<uint8_t>;

namespace {

std::string HexByte(uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

const Bytes kFollowUp = {0x02, 0x0E, 0x0A};
const Bytes kCardRead = {0x61, 0x0B, 0x64, 0x03};
const Bytes kReplyAA = {0x02, 0xAA, 0x54, 0xC0};

class RecordingMonitor : public MonitorSink {
public:
    void Record(bool incoming, const uint8_t* data, int length) override {
        {
            std::lock_guard<std::mutex> lock(mu);
            records.push_back({incoming, Bytes(data, data + length)});
        }
        if (incoming && stallMs) {
            stalling = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        }
        if (!incoming && holdOutgoing) {
            platform::Event* release[] = {holdOutgoing};
            platform::WaitAny(release, 1, 5000);
        }
    }
    int Incoming() {
        std::lock_guard<std::mutex> lock(mu);
        return static_cast<int>(
            std::count_if(records.begin(), records.end(), [](const auto& r) { return r.first; }));
    }
    std::vector<std::pair<bool, Bytes>> Records() {
        std::lock_guard<std::mutex> lock(mu);
        return records;
    }
    unsigned stallMs = 0; // a slow monitor holds up the reader thread
    std::atomic<bool> stalling{false};
    // Holds up the sending thread just before its frame is written, until set.
    platform::Event* holdOutgoing = nullptr;

private:
    std::mutex mu;
    std::vector<std::pair<bool, Bytes>> records;
};

// Waits (bounded) until `done` holds.
bool Eventually(const std::function<bool()>& done, int ms = 3000) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// A poller that ignores its stop event; only the abort ends its wait.
void StubbornChecker(CPort* port) {
    port->CheckerWait(nullptr, 0, platform::kInfinite);
    port->ThreadFinished(229);
}

// A poller whose one command is still pending when the test thread sends another.
struct Pending {
    std::atomic<int> result{99};
    std::atomic<int> length{-1};
    uint8_t reply[CPort::kFrameSize] = {};
    platform::Event done;
}* g_pending = nullptr;

void PendingChecker(CPort* port) {
    platform::Event* ready[] = {&port->m_hReaderReady}; // the reader opens the port
    port->CheckerWait(ready, 1, platform::kInfinite);
    int length = 0;
    g_pending->result = port->SendCommand(kFollowUp.data(), 3, 3000, g_pending->reply, &length);
    g_pending->length = length;
    g_pending->done.Set();
    IdleChecker(port);
}

class PortTest : public LinkFixture {
public:
    int Send(const Bytes& payload, unsigned timeoutMs, Bytes* reply = nullptr) {
        uint8_t out[CPort::kFrameSize];
        int length = -1;
        int r = port.SendCommand(payload.data(), static_cast<int>(payload.size()), timeoutMs, out,
                                 &length);
        if (reply)
            reply->assign(out, out + (length > 0 ? length : 0));
        return r;
    }
    int ReceivedCount() { return static_cast<int>(sim->Received().size()); }
};

} // namespace

TEST_F(PortTest, ExchangesFramesAndTheMonitorNeverSeesAKey) {
    RecordingMonitor monitor;
    port.m_pMonitor = &monitor;
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("client 300 1 0 3 key=C011DB13141516C0"), "ok\n");

    Bytes reply;
    ASSERT_EQ(Send(kCardRead, 3500, &reply), 0);
    ASSERT_EQ(reply.size(), 37u); // 35 reply bytes, checksum, end marker
    EXPECT_EQ(Bytes(reply.begin() + 11, reply.begin() + 19),
              (Bytes{0xC0, 0x11, 0xDB, 0x13, 0x14, 0x15, 0x16, 0xC0}));
    ASSERT_EQ(Send(kFollowUp, 1500, &reply), 0);
    EXPECT_EQ(reply, kReplyAA);

    // The reader records a reply just after it hands it over, so the two directions are
    // compared apart.
    ASSERT_TRUE(Eventually([&] { return monitor.Records().size() >= 4; }));
    std::vector<Bytes> in, out;
    for (auto& r : monitor.Records())
        (r.first ? in : out).push_back(r.second);
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Bytes{0x61, 0x0B, 0x64, 0x03, 0x2D, 0xC0}));
    EXPECT_EQ(out[1], (Bytes{0x02, 0x0E, 0x0A, 0xE6, 0xC0}));
    const Bytes& card = in[0];
    ASSERT_GE(card.size(), 19u);
    EXPECT_EQ(Bytes(card.begin() + 11, card.begin() + 19), Bytes(8, monitor::kMaskByte));
    EXPECT_EQ(std::count(card.begin(), card.end(), 0xDB), 0) << "no escaped key byte left";
    EXPECT_EQ(in[1], kReplyAA) << "other replies are shown as they passed";
    port.m_pMonitor = nullptr;
}

TEST_F(PortTest, SplitReplyIsDeliveredOnceWhenItsEndArrives) {
    RecordingMonitor monitor;
    port.m_pMonitor = &monitor;
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("split on"), "ok\n");
    Bytes reply;
    ASSERT_EQ(Send(kFollowUp, 1500, &reply), 0);
    EXPECT_EQ(reply, kReplyAA);
    auto incoming = [&] {
        int n = 0;
        for (auto& r : monitor.Records())
            n += r.first;
        return n;
    };
    ASSERT_TRUE(Eventually([&] { return incoming() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // past the split's pause
    EXPECT_EQ(incoming(), 1);
    EXPECT_EQ(monitor.Records().back().second, kReplyAA);
    port.m_pMonitor = nullptr;
}

// A read that holds the end marker but ends with other bytes does not deliver; the next
// read that ends with the marker delivers everything since the command began (the bytes
// here sum to a sound checksum as one reply).
TEST_F(PortTest, DeliveryWaitsForAReadThatEndsWithTheMarker) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("silent on"), "ok\n");
    std::atomic<int> result{99};
    Bytes reply;
    std::thread sender([&] { result = Send(kFollowUp, 3000, &reply); });
    ASSERT_TRUE(Eventually([&] { return ReceivedCount() == 1; }));
    ASSERT_TRUE(sim->Inject({0x02, 0xAA, 0x54, 0xC0, 0x40}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), 99) << "delivered on a read that did not end with 0xC0";
    ASSERT_TRUE(sim->Inject({0x02, 0xAA, 0x54, 0xC0}));
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(reply, (Bytes{0x02, 0xAA, 0x54, 0xC0, 0x40, 0x02, 0xAA, 0x54, 0xC0}));
}

// The reply is the first read that ends with the marker: a frame that follows before the
// command has taken its reply does not replace it.
TEST_F(PortTest, LaterFrameNeverReplacesADeliveredReply) {
    RecordingMonitor monitor;
    platform::Event release;
    monitor.holdOutgoing = &release;
    port.m_pMonitor = &monitor;
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("silent on"), "ok\n");
    std::atomic<int> result{99};
    Bytes reply;
    // The command is held before its write; the frames come meanwhile: the first one is its
    // reply, the second must not replace it.
    std::thread sender([&] { result = Send(kFollowUp, 3000, &reply); });
    ASSERT_TRUE(Eventually([&] { return !monitor.Records().empty(); }));
    ASSERT_TRUE(sim->Inject(kReplyAA));
    ASSERT_TRUE(Eventually([&] { return monitor.Incoming() == 1; })) << "no reply delivered";
    ASSERT_TRUE(sim->Inject({0x02, 0x22, 0xDC, 0xC0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the reader takes it
    release.Set();
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(reply, kReplyAA);
    EXPECT_EQ(monitor.Incoming(), 1) << "the second frame was delivered as well";
    port.m_pMonitor = nullptr;
}

TEST_F(PortTest, LateReplyIsDiscardedByTheNextCommand) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("followup 11"), "ok\n");
    ASSERT_EQ(Exec("delay 300"), "ok\n");
    {
        TraceCapture trace;
        EXPECT_EQ(Send(kFollowUp, 100), -1);
        EXPECT_TRUE(trace.Has(StringText(237)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the late reply arrives
    ASSERT_EQ(Exec("delay 0"), "ok\n");
    ASSERT_EQ(Exec("followup 22"), "ok\n");
    Bytes reply;
    ASSERT_EQ(Send(kFollowUp, 1500, &reply), 0);
    EXPECT_EQ(reply, (Bytes{0x02, 0x22, 0xDC, 0xC0}));
}

// A card reply that comes after its read timed out is taken as the next command's reply;
// the monitor still never sees its key.
TEST_F(PortTest, LateCardReplyReachesTheMonitorMasked) {
    RecordingMonitor monitor;
    port.m_pMonitor = &monitor;
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("client 300 1 0 3 key=C011DB13141516C0"), "ok\n");
    ASSERT_EQ(Exec("delay 300"), "ok\n");
    EXPECT_EQ(Send(kCardRead, 100), -1);
    Bytes reply;
    ASSERT_EQ(Send(kFollowUp, 1500, &reply), 0);
    ASSERT_EQ(reply.size(), 37u) << "not the late card reply";
    ASSERT_TRUE(Eventually([&] { return monitor.Incoming() >= 1; }));
    Bytes card;
    for (auto& r : monitor.Records())
        if (r.first && card.empty())
            card = r.second;
    ASSERT_GE(card.size(), 19u);
    EXPECT_EQ(Bytes(card.begin() + 11, card.begin() + 19), Bytes(8, monitor::kMaskByte));
    port.m_pMonitor = nullptr;
}

TEST_F(PortTest, SecondCommandWhileOneIsPendingIsRefused) {
    Pending pending;
    g_pending = &pending;
    ASSERT_EQ(Exec("delay 300"), "ok\n");
    StartWorking(PendingChecker);
    ASSERT_TRUE(Eventually([&] { return port.m_Command.Use.load() != 0; }));
    {
        TraceCapture trace;
        EXPECT_EQ(Send(kCardRead, 3500), -1);
        EXPECT_TRUE(trace.Has(StringText(238)));
    }
    platform::Event* done[] = {&pending.done};
    ASSERT_EQ(platform::WaitAny(done, 1, 3000), 0);
    EXPECT_EQ(port.StopThreads(), 0); // joined: the poller's reply area may be read
    EXPECT_EQ(pending.result.load(), 0) << "the pending command was disturbed";
    EXPECT_EQ(Bytes(pending.reply, pending.reply + pending.length.load()), kReplyAA);
    EXPECT_EQ(ReceivedCount(), 1) << "the refused command reached the wire";
    g_pending = nullptr;
}

// With the real read time-out.
TEST_F(PortTest, SilentAdapterTimesOut) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("silent on"), "ok\n");
    TraceCapture trace;
    const auto start = std::chrono::steady_clock::now();
    Bytes reply;
    EXPECT_EQ(Send(kCardRead, g_timing.readTimeoutMs, &reply), -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(g_timing.readTimeoutMs));
    EXPECT_TRUE(reply.empty());
    EXPECT_TRUE(trace.Has(StringText(237)));
    EXPECT_EQ(port.m_nErrors.load(), 0) << "a missing reply is not fatal";
}

// A command that waits for its reply when the adapter is unplugged ends with the link: no
// reply can come any more, so it does not wait out its time-out (which would be traced).
TEST_F(PortTest, PendingCommandEndsWhenTheLinkFails) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("silent on"), "ok\n");
    TraceCapture trace;
    std::atomic<int> result{99};
    Bytes reply;
    std::thread sender([&] { result = Send(kCardRead, 30000, &reply); });
    ASSERT_TRUE(Eventually([&] { return ReceivedCount() == 1; }));
    ASSERT_EQ(Exec("unplug"), "ok\n");
    sender.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_TRUE(reply.empty());
    EXPECT_GE(port.m_nErrors.load(), 1);
    EXPECT_FALSE(trace.Has(StringText(237))) << "the command waited out its time-out";
}

TEST_F(PortTest, UndecodableReplyIsAFatalLinkError) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("garbage"), "ok\n");
    TraceCapture trace;
    Bytes reply;
    EXPECT_EQ(Send(kFollowUp, 1500, &reply), 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(port.m_nErrors.load(), 1);
    EXPECT_TRUE(port.m_hStopReader.IsSet() && port.m_hStopChecker.IsSet());
    EXPECT_TRUE(trace.Has(StringText(219)));
}

// A reply whose checksum does not match is not taken: nothing is handed back, the mismatch
// is counted and traced with the frame as it passed (the key bytes of a card reply masked
// as in the monitor), and the link goes on. A sound reply is taken and not traced.
TEST_F(PortTest, ReplyWithAWrongChecksumIsNotTaken) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("silent on"), "ok\n");
    // A card reply whose key holds bytes that need escapes, its checksum off by one.
    Bytes card = {0x61, 0xAA, 0x02, 1,    2,    3,    4,    5,    6,    7,   8,
                  0xC0, 0x11, 0xDB, 0x13, 0x14, 0x15, 0x16, 0x17, 0x2C, 0x01};
    uint8_t sum = 0;
    for (uint8_t b : card)
        sum = static_cast<uint8_t>(sum + b);
    Bytes cardWire = {0x61, 0xAA, 0x02, 1,    2,    3,    4,    5,    6,    7,    8,   0xDB,
                      0x01, 0x11, 0xDB, 0xDD, 0x13, 0x14, 0x15, 0x16, 0x17, 0x2C, 0x01};
    cardWire.push_back(static_cast<uint8_t>(0x100 - sum + 1));
    cardWire.push_back(0xC0);
    struct Case {
        const char* what;
        Bytes payload, wire;
        int result;
        std::string traced; // "" when nothing is traced
    } cases[] = {
        {"sound follow-up reply", kFollowUp, kReplyAA, 0, ""},
        {"follow-up reply with noise",
         kFollowUp,
         {0x02, 0xAA, 0x55, 0xC0},
         CPort::kReplyDamaged,
         " 02 AA 55 C0\n"},
        {"card reply with noise", kCardRead, cardWire, CPort::kReplyDamaged,
         " 61 AA 02 01 02 03 04 05 06 07 08 2A 2A 2A 2A 2A 2A 2A 2A 2C 01 " +
             HexByte(cardWire[cardWire.size() - 2]) + " C0\n"},
    };
    int damaged = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture trace;
        std::atomic<int> result{99};
        Bytes reply;
        const int sent = ReceivedCount();
        std::thread sender([&] { result = Send(c.payload, 3000, &reply); });
        ASSERT_TRUE(Eventually([&] { return ReceivedCount() > sent; }));
        ASSERT_TRUE(sim->Inject(c.wire));
        sender.join();
        EXPECT_EQ(result.load(), c.result);
        EXPECT_EQ(port.m_nErrors.load(), 0) << "noise on a reply is no link failure";
        const std::string text = trace.Text();
        if (c.traced.empty()) {
            EXPECT_EQ(reply.back(), 0xC0);
            EXPECT_EQ(text.find("\tSendCommand:"), std::string::npos) << text;
        } else {
            char16_t head[CPort::kMessageSize];
            FormatText(head, CPort::kMessageSize, StringText(IDS_LINK_REPLY_DAMAGED), ++damaged);
            EXPECT_TRUE(reply.empty()) << "a damaged reply was handed back";
            EXPECT_NE(text.find("\t" + Utf16ToUtf8(head) + c.traced), std::string::npos) << text;
        }
        EXPECT_EQ(port.m_nDamaged.load(), damaged);
    }
}

// Replies that keep failing their checksum for as long as the command's time-out are no
// reply at all: the command ends as on a time-out, and a sound reply in between starts the
// run again.
TEST_F(PortTest, ARunOfDamagedRepliesAsLongAsTheTimeOutIsATimeOut) {
    StartWorking(IdleChecker);
    ASSERT_EQ(Exec("noise 100"), "ok\n");
    const unsigned timeoutMs = 300;
    Bytes reply;
    EXPECT_EQ(Send(kFollowUp, timeoutMs, &reply), CPort::kReplyDamaged);
    ASSERT_EQ(Exec("noise 0"), "ok\n");
    EXPECT_EQ(Send(kFollowUp, timeoutMs, &reply), 0);
    EXPECT_EQ(reply, kReplyAA);

    ASSERT_EQ(Exec("noise 100"), "ok\n");
    TraceCapture trace;
    int result = CPort::kReplyDamaged;
    int tries = 0;
    const auto start = std::chrono::steady_clock::now();
    while (result == CPort::kReplyDamaged &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        result = Send(kFollowUp, timeoutMs, &reply);
        ++tries;
    }
    EXPECT_EQ(result, -1);
    EXPECT_GE(tries, 2) << "the first damaged reply after a sound one starts a run";
    EXPECT_TRUE(trace.Has(std::u16string(StringText(IDS_LINK_REPLY_DAMAGED_RUN)).substr(0, 30)));
    EXPECT_EQ(port.m_nErrors.load(), 0) << "the caller decides what a missing reply costs";
}

// Unsolicited data beyond the receive area is dropped and counted; a delivery longer than
// the reply slot is cut and decodes as an overflow. Nothing is written past either area.
// (A Windows reader wakes on the end marker only: bytes without one stay in the driver.)
#ifndef _WIN32
TEST_F(PortTest, OversizedInputNeverOverrunsTheBuffers) {
    StartWorking(IdleChecker);
    ASSERT_TRUE(sim->Inject(Bytes(9000, 0x01)));
    ASSERT_TRUE(Eventually([&] { return port.m_nDropped.load() >= 9000 - CPort::kRxBufSize; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(port.m_nDropped.load(), 9000 - CPort::kRxBufSize);
    Bytes reply;
    ASSERT_EQ(Send(kFollowUp, 1500, &reply), 0);
    EXPECT_EQ(reply, kReplyAA) << "the stale bytes were not discarded";

    ASSERT_EQ(Exec("silent on"), "ok\n");
    std::atomic<int> result{99};
    std::thread sender([&] { result = Send(kFollowUp, 3000, &reply); });
    ASSERT_TRUE(Eventually([&] { return ReceivedCount() == 2; }));
    Bytes longReply(600, 0x01);
    longReply.push_back(0xC0);
    TraceCapture trace;
    ASSERT_TRUE(sim->Inject(longReply));
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(port.m_nErrors.load(), 1);
    EXPECT_TRUE(trace.Has(StringText(220)));
}
#endif

// However the link fails, the last worker thread to end closes the port and posts exactly
// one link failure.
TEST_F(PortTest, FatalErrorPostsExactlyOneLinkFailure) {
    struct Case {
        const char* what;
        std::function<void(PortTest&)> before; // after Identified, before the threads start
        std::function<void(PortTest&)> fault;  // while they run
        int message;                           // the fatal error the link reports
    } cases[] = {
        {"unplugged", nullptr, [](PortTest& t) { ASSERT_EQ(t.Exec("unplug"), "ok\n"); }, 224},
        {"device gone before the reader opened it",
         [](PortTest& t) {
             CopyText(t.port.m_szDevice, CPort::kMessageSize, U16(PortPath(t.dir, "missing")));
         },
         nullptr, 222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceCapture trace;
        RecordingTarget posts;
        g_hMainWnd = &posts;
        Identified(*sim);
        if (c.before)
            c.before(*this);
        port.SetCheckerProc(IdleChecker);
        char16_t text[CPort::kTextSize] = {};
        ASSERT_EQ(port.StartThreads(text), 0);
        if (c.fault) {
            platform::Event* ready[] = {&port.m_hReaderReady};
            ASSERT_EQ(platform::WaitAny(ready, 1, 3000), 0);
            c.fault(*this);
        }
        ASSERT_TRUE(posts.WaitFor(ID_LINK_FAILURE, 1, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(port.m_hPort.IsOpen());
        EXPECT_GE(port.m_nErrors.load(), 1);
        EXPECT_EQ(port.m_nThreads.load(), 0);
        EXPECT_EQ(port.StopThreads(), 0);
        EXPECT_EQ(posts.Count(ID_LINK_FAILURE), 1);
        EXPECT_EQ(posts.Ids().size(), 1u);
        // The text up to its error code: a removed device is the reader's failed wait, said
        // in the system's own words where it names its error codes (EIO, Input/output error).
        const bool named = c.message == 224 && !platform::ErrorName(EIO).empty();
        const std::u16string message = StringText(named ? IDS_LINK_PORT_GONE : c.message);
        const std::u16string cause = message.substr(0, message.find(named ? u"%s" : u"%i"));
        if (named) {
            EXPECT_NE(Utf16ToUtf8(port.m_szMessage).find(platform::ErrorName(EIO) + " ("),
                      std::string::npos)
                << Utf16ToUtf8(port.m_szMessage);
        }
        EXPECT_TRUE(trace.Has(cause)) << trace.Text();
        // The threads' ends do not replace the cause: the window reads it on the failure.
        EXPECT_EQ(std::u16string(port.m_szMessage).substr(0, cause.size()), cause);
        g_hMainWnd = &target;
        if (std::string(c.what) == "unplugged") {
            ASSERT_EQ(Exec("plug"), "ok\n");
        }
    }
}

// StopThreads never kills a thread: a late one is aborted, ends without sending more, and
// is joined; the port is closed in every case and a plain stop posts nothing.
TEST_F(PortTest, StopThreadsAbortsLateThreads) {
    g_timing.stopThreadMs = 300;
    struct Case {
        CPort::CheckerProc checker;
        unsigned monitorStallMs;
        int result;
    } cases[] = {
        {IdleChecker, 0, 0},
        {StubbornChecker, 0, -1},
        {StubbornChecker, 900, -2}, // the reader is stuck in a slow monitor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        RecordingMonitor monitor;
        monitor.stallMs = c.monitorStallMs;
        port.m_pMonitor = &monitor;
        StartWorking(c.checker);
        // A slow monitor holds up the reader while it delivers the reply: the stop comes then.
        std::atomic<int> sent{99};
        std::thread sender([&] { sent = Send(kFollowUp, 1500); });
        if (c.monitorStallMs)
            ASSERT_TRUE(Eventually([&] { return monitor.stalling.load(); }));
        else
            sender.join();
        ASSERT_TRUE(port.m_hPort.IsOpen());
        const int before = ReceivedCount();
        EXPECT_EQ(port.StopThreads(), c.result);
        if (sender.joinable())
            sender.join(); // the stop ends its wait
        else
            EXPECT_EQ(sent.load(), 0);
        EXPECT_FALSE(port.m_hPort.IsOpen());
        EXPECT_EQ(ReceivedCount(), before) << "an aborted thread sent more";
        EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
        port.m_pMonitor = nullptr;
    }
}

TEST_F(PortTest, StartThreadsRefusesWithoutAdapterOrPoller) {
    char16_t text[CPort::kTextSize] = {};
    port.ResetState();
    port.SetCheckerProc(IdleChecker);
    EXPECT_EQ(port.StartThreads(text), 0);
    EXPECT_EQ(std::u16string(text), StringText(194));
    EXPECT_EQ(port.StopThreads(), 0) << "nothing was started";

    Identified(*sim);
    port.SetCheckerProc(nullptr);
    EXPECT_EQ(port.StartThreads(text), EINVAL);
    char16_t expected[CPort::kTextSize];
    FormatText(expected, CPort::kTextSize, StringText(193), EINVAL);
    EXPECT_EQ(std::u16string(text), expected);
    EXPECT_EQ(port.m_nThreads.load(), 0);
    EXPECT_EQ(ReceivedCount(), 0);
}

// The link does not rest on the driver's wait for the event character: where that wait ends
// at once on a port that still answers (Wine's serial ports) or is refused (a driver without
// it), the reader goes on with timed reads, frames by the end marker as before, says once in
// the trace which way it reads, and still sees the device go.
#ifdef _WIN32
TEST_F(PortTest, ADriverWithoutTheEventWaitIsReadWithTimedReads) {
    struct Case {
        DWORD error;
        bool refused;
    } cases[] = {{ERROR_OPERATION_ABORTED, false}, {ERROR_NOT_SUPPORTED, true}};
    const std::u16string name = U16(PortPath(dir, "adapter"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TraceCapture trace;
        RecordingTarget posts;
        g_hMainWnd = &posts;
        win32_test::Driver().FailCommWaits(name, c.error, c.refused);
        StartWorking(IdleChecker);
        Bytes reply;
        EXPECT_EQ(Send(kFollowUp, 1500, &reply), 0);
        EXPECT_EQ(reply, kReplyAA);
        // A reply in two parts is one delivery, when its end marker has come.
        ASSERT_EQ(Exec("split on"), "ok\n");
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Send(kCardRead, 3500, &reply), 0);
            EXPECT_EQ(reply.size(), 5u);
        }
        ASSERT_EQ(Exec("split off"), "ok\n");
        EXPECT_EQ(port.m_nErrors.load(), 0);
        char16_t said[CPort::kMessageSize];
        FormatText(said, CPort::kMessageSize, StringText(IDS_LINK_READ_BY_TIMED_READS),
                   static_cast<int>(c.error));
        const std::string text = trace.Text();
        EXPECT_NE(text.find(Utf16ToUtf8(said)), std::string::npos) << text;
        // How often each way is said. A first wait may still end by the event character when
        // the bytes were queued before it began (a loaded machine); the switch is then said
        // once more, and no way is ever said twice.
        auto said_times = [&](int id) {
            std::u16string full = StringText(id);
            const std::string way = Utf16ToUtf8(full.substr(0, full.find(u"%i"))) +
                                    (full.find(u"%i") == std::u16string::npos ? "\n" : "");
            size_t times = 0;
            for (size_t at = text.find(way); at != std::string::npos; at = text.find(way, at + 1))
                ++times;
            return times;
        };
        EXPECT_EQ(said_times(IDS_LINK_READ_BY_TIMED_READS), 1u) << text;
        EXPECT_LE(said_times(IDS_LINK_READ_BY_EVENT_CHARACTER), 1u) << text;
        EXPECT_EQ(said_times(IDS_LINK_READ_BY_READINESS), 0u) << text;
        const size_t timed = text.find(Utf16ToUtf8(said));
        const std::u16string event = StringText(IDS_LINK_READ_BY_EVENT_CHARACTER);
        const size_t byEvent = text.find(Utf16ToUtf8(event.substr(0, event.find(u"%i"))));
        EXPECT_TRUE(byEvent == std::string::npos || byEvent < timed)
            << "the timed reads are the way the link keeps: " << text;
        // Pulled out while a timed read waits: one link failure, the device gone.
        ASSERT_EQ(Exec("unplug"), "ok\n");
        ASSERT_TRUE(posts.WaitFor(ID_LINK_FAILURE, 1, 5000));
        EXPECT_EQ(port.StopThreads(), 0);
        EXPECT_EQ(posts.Count(ID_LINK_FAILURE), 1);
        ASSERT_EQ(Exec("plug"), "ok\n");
        win32_test::Driver().FailCommWaits(name, 0);
        g_hMainWnd = &target;
    }
}
#endif
