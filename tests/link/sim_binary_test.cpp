// The kx2207-sim command as other tests drive it: over pipes, one answer line per command.
#include "link/frame_codec.h"
#include "link_fixture.h"
#include "platform/serial_port.h"
#include "tests/support/sim_process.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace linktest;

namespace {

std::vector<uint8_t> Exchange(platform::SerialPort& port, const std::vector<uint8_t>& out) {
    EXPECT_EQ(port.Write(out.data(), static_cast<int>(out.size())), 0);
    std::vector<uint8_t> got;
    for (int i = 0; i < 100; ++i) {
        usleep(5000);
        uint8_t buf[512];
        int n = port.Read(buf, sizeof buf);
        got.insert(got.end(), buf, buf + (n > 0 ? n : 0));
        if (!got.empty() && (got.back() == 0xC0 || got.back() == '\n'))
            break;
    }
    return got;
}

} // namespace

TEST(SimulatorBinary, ServesTheControlProtocolOverPipes) {
    TempDir dir;
    const std::string link = dir.Path() + "/kx";
    SimProcess sim;
    ASSERT_TRUE(sim.Start(link)) << sim.ReadyLine();
    EXPECT_EQ(sim.ReadyLine(), "ready " + link);

    platform::SerialPort port;
    ASSERT_EQ(port.Open(U16(link).c_str()), 0);
    ASSERT_TRUE(port.SetLine(115200));
    const std::vector<uint8_t> banner = Exchange(port, {'i'});
    EXPECT_EQ(std::string(banner.begin(), banner.end()),
              "The KX2207 card adapter\r\nS/N: 00417\r\nSoftware version: 3.1\r\n");

    using Lines = std::vector<std::string>;
    EXPECT_EQ(sim.Command("emmarine 12345 123 0"), "ok");
    EXPECT_EQ(Exchange(port, {0x61, 0x0B, 0x64, 0x03, 0x2D, 0xC0}),
              (std::vector<uint8_t>{0x61, 0x00, 0x20, 0x39, 0x30, 0x7B, 0x00, 0x00, 0x9B, 0xC0}));
    EXPECT_EQ(sim.Command("followup 01"), "ok");
    EXPECT_EQ(Exchange(port, {0x02, 0x0E, 0x0A, 0xE6, 0xC0}),
              (std::vector<uint8_t>{0x02, 0x01, 0xFD, 0xC0}));
    // A bad checksum gets no answer.
    EXPECT_TRUE(Exchange(port, {0x02, 0x01, 0x00, 0x00, 0xC0}).empty());
    Lines listing;
    EXPECT_EQ(sim.Command("received", &listing), "ok 3");
    EXPECT_EQ(listing, (Lines{"ident", "frame 61 0B 64 03", "frame 02 0E 0A"}));
    EXPECT_EQ(sim.Command("clear"), "ok");
    EXPECT_EQ(sim.Command("received"), "ok 0");
    EXPECT_EQ(sim.Command("client 1 2 3"), "error usage: client <locker> <occupied 0-15> "
                                           "<battery 0-15> <limit> [badcheck] "
                                           "[code=<16 hex>] [key=<16 hex>]");
    EXPECT_EQ(sim.Command("frobnicate").rfind("error", 0), 0u);

    EXPECT_EQ(sim.Command("quit"), "ok");
    const int status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link outlived the simulator";
}

// The card states the poller relies on, as the simulator answers them (payload bytes).
TEST(SimulatorBinary, AnswersEachCardState) {
    TempDir dir;
    auto sim = StartSim(dir, "kx");
    platform::SerialPort port;
    ASSERT_EQ(port.Open(U16(sim->LinkPath()).c_str()), 0);
    ASSERT_TRUE(port.SetLine(115200));
    struct Case {
        std::string command;
        std::vector<uint8_t> head; // the reply payload's first bytes
        size_t payloadSize;
    } cases[] = {
        {"none", {0x61, 0x00, 0x00}, 3},
        {"eeprom", {0x61, 0x00, 0x01}, 3},
        {"nodata", {0x61, 0x00, 0x02}, 3},
        {"blank 0102030405060708", {0x61, 0xAA, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 11},
        {"wrongpass 0102030405060708", {0x61, 0xAA, 0x03, 1, 2, 3, 4, 5, 6, 7, 8}, 11},
        {"master 1112131415161718", {0x61, 0xAA, 0x02}, 35},
        {"raw 55 05 01 02", {0x61, 0x55, 0x05, 0x01, 0x02}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(sim->Execute(c.command), "ok\n");
        std::vector<uint8_t> raw = Exchange(port, {0x61, 0x0B, 0x64, 0x03, 0x2D, 0xC0});
        uint8_t decoded[512];
        int error = 0;
        int n = frame::Unpack(raw.data(), static_cast<int>(raw.size()), decoded, &error);
        ASSERT_EQ(error, 0);
        ASSERT_EQ(static_cast<size_t>(n), c.payloadSize + 2);
        EXPECT_EQ(std::vector<uint8_t>(decoded, decoded + c.head.size()), c.head);
        EXPECT_EQ(frame::Checksum(decoded, n - 2), decoded[n - 2]);
    }
    // The client card: locker 0x0123, 2 occupied, battery 1, limit 5, and a check byte.
    ASSERT_EQ(sim->Execute("client 291 2 1 5"), "ok\n");
    std::vector<uint8_t> raw = Exchange(port, {0x61, 0x0B, 0x64, 0x03, 0x2D, 0xC0});
    uint8_t d[512];
    ASSERT_EQ(frame::Unpack(raw.data(), static_cast<int>(raw.size()), d, nullptr), 37);
    EXPECT_EQ(d[3 + 16], 0x23);
    EXPECT_EQ(d[3 + 17], 0x01);
    EXPECT_EQ(d[3 + 18], 0x12);
    EXPECT_EQ(d[3 + 19], static_cast<uint8_t>(0x23 + 0x01 + 0x12 + 0x5A));
    EXPECT_EQ(d[3 + 28], 5);
    ASSERT_EQ(sim->Execute("client 291 2 1 5 badcheck"), "ok\n");
    raw = Exchange(port, {0x61, 0x0B, 0x64, 0x03, 0x2D, 0xC0});
    ASSERT_EQ(frame::Unpack(raw.data(), static_cast<int>(raw.size()), d, nullptr), 37);
    EXPECT_NE(d[3 + 19], static_cast<uint8_t>(0x23 + 0x01 + 0x12 + 0x5A));
}
