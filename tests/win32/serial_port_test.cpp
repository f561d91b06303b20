// The Win32 serial port on the test port COM41, whose far end (a pseudo-terminal behind Wine)
// sends back every byte it receives. What Wine's serial driver does not implement is skipped
// with the limitation named; on Windows the same tests run against a loop-back plug.
#include "common/text.h"
#include "link/port.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "tests/win32/win32_env.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace win32_test;
using platform::SerialPort;

namespace {
constexpr const char16_t* kPort = u"COM41";

HANDLE H(const SerialPort& port) {
    return reinterpret_cast<HANDLE>(port.NativeHandle());
}

// Waits (at most two seconds) until `count` bytes are queued; the queue's count at the end.
int AwaitQueued(const SerialPort& port, int count) {
    int queued = 0;
    for (int i = 0; i < 200 && (queued = port.Queued()) >= 0 && queued < count; ++i)
        platform::SleepMs(10);
    return queued;
}

class Win32SerialPort : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(port.Open(kPort), 0) << "the test port "
                                       << "COM41"
                                       << " is missing";
        ASSERT_TRUE(port.SetQueueSizes(8192, 8192));
        ASSERT_TRUE(port.SetLine(115200));
        ASSERT_TRUE(port.ClearTimeouts());
    }
    SerialPort port;
};
} // namespace

TEST_F(Win32SerialPort, WorkingLineSettings) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(H(port), &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX);
    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(H(port), &t));
    EXPECT_EQ(t.ReadIntervalTimeout | t.ReadTotalTimeoutMultiplier | t.ReadTotalTimeoutConstant |
                  t.WriteTotalTimeoutMultiplier | t.WriteTotalTimeoutConstant,
              0u);

    const unsigned char eventChar = static_cast<unsigned char>(dcb.EvtChar);
    if (UnderWine() && (dcb.fDtrControl != DTR_CONTROL_DISABLE ||
                        dcb.fRtsControl != RTS_CONTROL_DISABLE || eventChar != 0xC0))
        GTEST_SKIP() << "Wine: GetCommState reads back DTR control " << dcb.fDtrControl
                     << ", RTS control " << dcb.fRtsControl << " and event character "
                     << int(eventChar) << " (no modem lines on its pseudo-terminal, no event "
                     << "character kept)";
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(eventChar, 0xC0) << "the frame end wakes the reader";
}

TEST_F(Win32SerialPort, SearchRate256000) {
    ASSERT_TRUE(port.SetLine(256000));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(H(port), &dcb));
    if (UnderWine() && dcb.BaudRate != 256000)
        GTEST_SKIP() << "Wine: a port set to 256000 baud reads back " << dcb.BaudRate;
    EXPECT_EQ(dcb.BaudRate, 256000u);
}

// A frame goes out whole and its echo is read as the queued bytes; nothing queued reads 0.
TEST_F(Win32SerialPort, WritesAndReadsQueuedBytes) {
    uint8_t none[4];
    EXPECT_EQ(port.Read(none, 4), 0);
    const uint8_t frame[] = {0x61, 0x0B, 0x64, 0x03, 0xC0};
    ASSERT_EQ(port.Write(frame, sizeof frame), 0);
    ASSERT_EQ(AwaitQueued(port, sizeof frame), static_cast<int>(sizeof frame));
    uint8_t got[16] = {};
    ASSERT_EQ(port.Read(got, 2), 2) << "a read takes at most what was asked for";
    ASSERT_EQ(port.Read(got + 2, 16), 3);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 5), std::vector<uint8_t>(frame, frame + 5));
    EXPECT_FALSE(port.HungUp());

    // Line settings drop what an earlier exchange left queued.
    ASSERT_EQ(port.Write(frame, sizeof frame), 0);
    ASSERT_EQ(AwaitQueued(port, sizeof frame), static_cast<int>(sizeof frame));
    ASSERT_TRUE(port.SetLine(115200));
    EXPECT_EQ(port.Queued(), 0);
}

TEST_F(Win32SerialPort, OpenFailures) {
    SerialPort other;
    EXPECT_EQ(other.Open(u"COM97"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(other.SetLine(115200));
    EXPECT_EQ(other.Queued(), -1);

    int second = other.Open(kPort);
    if (UnderWine() && second == 0)
        GTEST_SKIP() << "Wine: a second open of a port that is held is not refused";
    EXPECT_EQ(second, ERROR_ACCESS_DENIED) << "no sharing: a held port cannot be opened again";
}

// The reader's wait: the comm event for the event character joins the stop events.
TEST_F(Win32SerialPort, ReaderWaitWakesOnTheFrameEndOrAStopEvent) {
    platform::Event stop;
    platform::Event* waits[] = {&stop};
    std::thread setter([&] {
        platform::SleepMs(100);
        stop.Set();
    });
    const int r = platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000);
    setter.join();
    if (UnderWine() && r == platform::kWaitFailed)
        GTEST_SKIP() << "Wine: WaitCommEvent ends at once with error " << platform::LastError()
                     << " and EV_RXFLAG is never signalled";
    EXPECT_EQ(r, 0) << "the stop event ends the wait";

    stop.Reset();
    std::thread writer([&] {
        platform::SleepMs(100);
        const uint8_t frame[] = {0xAA, 0x02, 0xC0};
        port.Write(frame, sizeof frame);
    });
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000), 1);
    writer.join();
    EXPECT_EQ(AwaitQueued(port, 3), 3);
}

// The link's search opening on this platform: a listed port name opens and takes both line
// settings; a missing one gives the link's message with the system's error code.
TEST(Win32LinkPort, SearchOpensAListedPortByItsName) {
    char16_t text[CPort::kTextSize] = {};
    {
        CPort link;
        EXPECT_EQ(link.OpenForSearch(kPort, text), 0) << Utf16ToUtf8(text);
    }
    CPort link;
    EXPECT_EQ(link.OpenForSearch(u"COM97", text), 1);
    EXPECT_EQ(std::u16string(text), u"Ошибка 2 открытия COM97.");
}
