// The Win32 serial port and the link's use of it, against the model of the Windows serial
// driver (Wine's own driver never reports the event character): line settings, queued reads,
// the reader's comm-event wait, open failures, the registry's port list, and the calls that
// fail on their own.
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "link/port.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "tests/support/win32_calls.h"
#include "tests/win32/serial_driver.h"
#include "tests/win32/win32_env.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace win32_test;
using platform::SerialPort;
using platform::sys::Win32Calls;
using Bytes = std::vector<uint8_t>;

namespace {
constexpr const char16_t* kPort = u"COM41";

// Waits (at most two seconds) until `count` bytes are queued; the queue's count at the end.
int AwaitQueued(const SerialPort& port, int count) {
    int queued = 0;
    for (int i = 0; i < 200 && (queued = port.Queued()) >= 0 && queued < count; ++i)
        platform::SleepMs(10);
    return queued;
}

// A port whose far end sends back every byte it receives, at once.
class Win32SerialPort : public testing::Test {
protected:
    void SetUp() override {
        driver.AddPort(
            kPort, [](const uint8_t* data, size_t length, SerialDriverModel::Millis now) {
                return std::vector<SerialDriverModel::Chunk>{{now, Bytes(data, data + length)}};
            });
        ASSERT_EQ(port.Open(kPort), 0);
        ASSERT_TRUE(port.SetQueueSizes(8192, 8192));
        ASSERT_TRUE(port.SetLine(115200));
        ASSERT_TRUE(port.ClearTimeouts());
    }
    std::u16string Message(int id, int code, const char16_t* name) {
        char16_t text[CPort::kTextSize];
        FormatText(text, CPort::kTextSize, StringText(id), code, name);
        return text;
    }
    SerialDriverModel driver;
    SerialPort port;
};
} // namespace

TEST_F(Win32SerialPort, WorkingLineSettings) {
    const DCB dcb = driver.State(kPort);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(static_cast<uint8_t>(dcb.EvtChar), 0xC0) << "the frame end wakes the reader";
    EXPECT_EQ(driver.Mask(kPort), static_cast<DWORD>(EV_RXFLAG));
    const COMMTIMEOUTS t = driver.Timeouts(kPort);
    EXPECT_EQ(t.ReadIntervalTimeout | t.ReadTotalTimeoutMultiplier | t.ReadTotalTimeoutConstant |
                  t.WriteTotalTimeoutMultiplier | t.WriteTotalTimeoutConstant,
              0u);

    // The search's first rate keeps the event character as it was.
    ASSERT_TRUE(port.SetLine(256000));
    EXPECT_EQ(driver.State(kPort).BaudRate, 256000u);
    EXPECT_EQ(static_cast<uint8_t>(driver.State(kPort).EvtChar), 0xC0);
}

// A frame goes out whole and its echo is read as the queued bytes; nothing queued reads 0.
// Writes that complete later and writes that complete at once both count as written.
TEST_F(Win32SerialPort, WritesAndReadsQueuedBytes) {
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "writes complete at once" : "writes complete later");
        driver.SetWritesCompleteAtOnce(atOnce);
        uint8_t none[4];
        EXPECT_EQ(port.Read(none, 4), 0);
        const uint8_t frame[] = {0x61, 0x0B, 0x64, 0x03, 0xC0};
        ASSERT_EQ(port.Write(frame, sizeof frame), 0);
        ASSERT_EQ(AwaitQueued(port, sizeof frame), static_cast<int>(sizeof frame));
        uint8_t got[16] = {};
        ASSERT_EQ(port.Read(got, 2), 2) << "a read takes at most what was asked for";
        ASSERT_EQ(port.Read(got + 2, 16), 3);
        EXPECT_EQ(Bytes(got, got + 5), Bytes(frame, frame + 5));
        EXPECT_FALSE(port.HungUp());

        // Line settings drop what an earlier exchange left queued.
        ASSERT_EQ(port.Write(frame, sizeof frame), 0);
        ASSERT_EQ(AwaitQueued(port, sizeof frame), static_cast<int>(sizeof frame));
        ASSERT_TRUE(port.SetLine(115200));
        EXPECT_EQ(port.Queued(), 0);
    }
}

// The reader's wait: the comm event for the event character joins the stop events. Bytes
// without the frame end that arrive during the wait do not end it; queued bytes end it at once.
TEST_F(Win32SerialPort, ReaderWaitWakesOnTheFrameEndOrAStopEvent) {
    platform::Event stop;
    platform::Event* waits[] = {&stop};
    std::thread setter([&] {
        platform::SleepMs(100);
        stop.Set();
    });
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000), 0)
        << "the stop event ends the wait";
    setter.join();
    stop.Reset();

    auto writeLater = [&](Bytes bytes) {
        return std::thread([this, bytes] {
            platform::SleepMs(100);
            port.Write(bytes.data(), static_cast<int>(bytes.size()));
        });
    };
    std::thread writer = writeLater({0xAA, 0x02});
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 400),
              platform::kWaitTimeout)
        << "woken by bytes without the frame end";
    writer.join();
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 0), 1)
        << "queued bytes make the port ready at once";
    uint8_t drain[8];
    ASSERT_EQ(port.Read(drain, 8), 2);

    writer = writeLater({0xAA, 0x02, 0xC0});
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000), 1);
    writer.join();
    EXPECT_EQ(AwaitQueued(port, 3), 3);
}

// A device pulled out while the reader waits, and a wait the driver aborts, end the wait as
// the port's own failure; a pulled device fails every later call.
TEST_F(Win32SerialPort, RemovedDeviceAndAbortedWaitFailThePortsWait) {
    platform::Event stop;
    platform::Event* waits[] = {&stop};
    std::thread aborter([&] {
        platform::SleepMs(100);
        EXPECT_TRUE(driver.AbortWait(kPort));
    });
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000),
              platform::kWaitPortFailed);
    EXPECT_EQ(platform::LastError(), ERROR_OPERATION_ABORTED);
    aborter.join();
    EXPECT_FALSE(port.HungUp()) << "an aborted wait leaves the device in place";

    std::thread unplug([&] {
        platform::SleepMs(100);
        driver.Unplug(kPort);
    });
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000),
              platform::kWaitPortFailed);
    unplug.join();
    EXPECT_TRUE(port.HungUp());
    EXPECT_EQ(port.Queued(), -1);
    EXPECT_EQ(platform::LastError(), ERROR_BAD_COMMAND);
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 5000),
              platform::kWaitPortFailed);
    const uint8_t b = 0x69;
    EXPECT_EQ(port.Write(&b, 1), ERROR_BAD_COMMAND);

    // Put back, the port opens again; the old handle stays dead.
    driver.Plug(kPort);
    SerialPort again;
    EXPECT_EQ(again.Open(kPort), 0);
}

// The comm wait that cannot be armed: the port's own failure when its device went away just
// before (between the queue count and the wait), a failed wait otherwise.
TEST_F(Win32SerialPort, WaitThatCannotBeArmed) {
    platform::Event stop;
    platform::Event* waits[] = {&stop};
    {
        FailNthCall<&Win32Calls::WaitCommEvent> fail(1, ERROR_INVALID_PARAMETER, FALSE);
        EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 1000),
                  platform::kWaitFailed);
        EXPECT_EQ(platform::LastError(), ERROR_INVALID_PARAMETER);
    }
    CallsGuard guard;
    static SerialDriverModel* s_driver = nullptr;
    static decltype(Win32Calls::WaitCommEvent) s_wait = nullptr;
    s_driver = &driver;
    s_wait = platform::sys::Calls().WaitCommEvent;
    platform::sys::Calls().WaitCommEvent = [](HANDLE h, LPDWORD mask, LPOVERLAPPED ov) -> BOOL {
        s_driver->Unplug(kPort);
        return s_wait(h, mask, ov);
    };
    EXPECT_EQ(platform::WaitAnyOrReadable(waits, 1, port.NativeHandle(), 1000),
              platform::kWaitPortFailed);
    EXPECT_EQ(platform::LastError(), ERROR_BAD_COMMAND);
}

TEST_F(Win32SerialPort, OpenFailures) {
    SerialPort other;
    EXPECT_EQ(other.Open(u"COM97"), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(other.SetLine(115200));
    EXPECT_EQ(other.Queued(), -1);
    EXPECT_EQ(other.Open(kPort), ERROR_ACCESS_DENIED)
        << "no sharing: a held port cannot be opened again";
    EXPECT_EQ(other.Open(u"\\\\.\\com41"), ERROR_ACCESS_DENIED) << "the same port by its path";
}

// The link's search opening: a listed port name opens with both line settings; every step
// that fails gives its message with the system's error code, and the port is closed again.
TEST_F(Win32SerialPort, SearchOpeningAndItsFailures) {
    port.Close();
    char16_t text[CPort::kTextSize] = {};
    {
        CPort link;
        EXPECT_EQ(link.OpenForSearch(kPort, text), 0) << Utf16ToUtf8(text);
        EXPECT_EQ(driver.State(kPort).BaudRate, 115200u);
    }
    CPort link;
    EXPECT_EQ(link.OpenForSearch(u"COM97", text), 1);
    EXPECT_EQ(std::u16string(text), u"Ошибка 2 открытия COM97.");
    {
        SerialPort holder;
        ASSERT_EQ(holder.Open(kPort), 0);
        EXPECT_EQ(link.OpenForSearch(kPort, text), 1);
        EXPECT_EQ(std::u16string(text), Message(188, ERROR_ACCESS_DENIED, kPort));
    }

    struct Case {
        const char* what;
        int (*fail)(CPort& link, char16_t* text); // runs the opening with one call failing
        int result;
        int message; // 0: no message
    } cases[] = {
        {"256000 refused",
         [](CPort& l, char16_t* t) {
             FailNthCall<&Win32Calls::SetCommState> f(1, ERROR_INVALID_PARAMETER, FALSE);
             return l.OpenForSearch(kPort, t);
         },
         -1, 0},
        {"working line settings",
         [](CPort& l, char16_t* t) {
             FailNthCall<&Win32Calls::SetCommState> f(2, ERROR_GEN_FAILURE, FALSE);
             return l.OpenForSearch(kPort, t);
         },
         1, 189},
        {"queue sizes",
         [](CPort& l, char16_t* t) {
             FailNthCall<&Win32Calls::SetupComm> f(1, ERROR_GEN_FAILURE, FALSE);
             return l.OpenForSearch(kPort, t);
         },
         1, 190},
        {"time-outs",
         [](CPort& l, char16_t* t) {
             FailNthCall<&Win32Calls::SetCommTimeouts> f(1, ERROR_GEN_FAILURE, FALSE);
             return l.OpenForSearch(kPort, t);
         },
         1, 191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t got[CPort::kTextSize] = {};
        EXPECT_EQ(c.fail(link, got), c.result);
        EXPECT_EQ(std::u16string(got),
                  c.message ? Message(c.message, ERROR_GEN_FAILURE, kPort) : std::u16string());
        EXPECT_FALSE(driver.IsOpen(kPort)) << "a failed opening left the port open";
    }
    // A driver that refuses 256000 baud: the search passes over the port without a message.
    driver.RejectBaud(kPort, 256000);
    text[0] = 0;
    EXPECT_EQ(link.OpenForSearch(kPort, text), -1);
    EXPECT_EQ(std::u16string(text), u"");
}

// The registry's list in its order; a missing key and a value of another type give the
// link's messages.
TEST(Win32PortList, RegistryListAndItsMessages) {
    SerialDriverModel driver;
    for (const char16_t* name : {u"COM3", u"COM12", u"COM4"})
        driver.AddPort(name, nullptr);
    CPort port;
    char16_t text[CPort::kTextSize] = {};
    PortNameList list = {u"stale"};
    EXPECT_EQ(port.ListPorts(text, list), 0);
    EXPECT_EQ(list, (PortNameList{u"COM3", u"COM12", u"COM4"})) << "the registry's order";

    driver.Unplug(u"COM12");
    EXPECT_EQ(port.ListPorts(text, list), 0);
    EXPECT_EQ(list, (PortNameList{u"COM3", u"COM4"})) << "a removed device leaves the list";

    driver.AddListValue(u"\\Device\\Odd", REG_BINARY, {1, 2, 3});
    EXPECT_EQ(port.ListPorts(text, list), 2);
    EXPECT_EQ(list, (PortNameList{u"COM3", u"COM4"}));
    EXPECT_EQ(std::u16string(text), u"Функция RegEnumValue встетила неожиданный тип параметра 3");

    driver.SetListMissing(true);
    EXPECT_EQ(port.ListPorts(text, list), -1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(std::u16string(text), u"RegOpenKeyEx завершился с ошибкой 2 при попытке открыть "
                                    u"'HARDWARE\\DEVICEMAP\\SERIALCOMM'");
    driver.SetListMissing(false);

    {
        FailNthCall<&Win32Calls::RegQueryInfoKeyW> f(1, ERROR_GEN_FAILURE, ERROR_GEN_FAILURE);
        EXPECT_EQ(port.ListPorts(text, list), -1);
        EXPECT_EQ(std::u16string(text),
                  u"RegQueryInfoKey завершился с ошибкой 31 при попытке открыть "
                  u"'HARDWARE\\DEVICEMAP\\SERIALCOMM'");
    }
    {
        FailNthCall<&Win32Calls::RegEnumValueW> f(1, ERROR_GEN_FAILURE, ERROR_GEN_FAILURE);
        EXPECT_EQ(port.ListPorts(text, list), 2) << "the unreadable value is skipped";
        EXPECT_EQ(list, (PortNameList{u"COM4"}));
    }
}
