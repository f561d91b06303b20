// Listing and opening serial ports: the KEYVANE_PORTS list, and the messages of ports that
// cannot be used for the search.
#include "common/format.h"
#include "common/strings.h"
#include "link_fixture.h"
#include "platform/posix/tty_class.h"
#include "platform/serial_list.h"
#include "platform/serial_port.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace linktest;

TEST(SerialList, EnvironmentListReplacesEnumerationInItsOrder) {
    const std::string longPath = "/dev/" + std::string(300, 'x');
    struct Case {
        std::string env;
        std::vector<std::u16string> ports;
    } cases[] = {
        {"/dev/b:/dev/a::/dev/c:", {u"/dev/b", u"/dev/a", u"/dev/c"}},
        {"", {}},
        {longPath, {U16(longPath)}}, // kept whole however long
    };
    for (const Case& c : cases) {
        setenv("KEYVANE_PORTS", c.env.c_str(), 1);
        CPort port;
        PortNameList list = {u"stale"};
        char16_t text[CPort::kTextSize] = {};
        EXPECT_EQ(port.ListPorts(text, list), 0);
        EXPECT_EQ(list, c.ports);
    }
    unsetenv("KEYVANE_PORTS");
    std::vector<std::u16string> system;
    EXPECT_EQ(platform::ListSerialPorts(system).code, 0) << "enumeration of this machine";
    for (size_t i = 0; i < system.size(); ++i)
        for (size_t j = i + 1; j < system.size(); ++j)
            EXPECT_NE(system[i], system[j]);
}

// The kernel makes a ttyS for every port it might have; only those with a UART are listed.
TEST(SerialList, OnlyTtysWithHardwareAreListed) {
    TempDir dir;
    struct Case {
        std::string name;
        bool device;
        const char* type; // the serial type the system shows, or none
        bool listed;
    } cases[] = {
        {"ttyS0", true, "4\n", true},   // a 16550A
        {"ttyS1", true, "0\n", false},  // no UART behind it
        {"ttyS2", true, nullptr, true}, // a driver that shows no type
        {"ttyS3", false, "4\n", false}, // no driver
        {"ttyUSB0", true, nullptr, true}, {"ttyACM0", true, nullptr, true},
        {"tty1", true, nullptr, false},   {"ttyprintk", true, nullptr, false},
    };
    for (const Case& c : cases) {
        const std::string at = dir.Path() + "/" + c.name;
        std::filesystem::create_directories(c.device ? at + "/device" : at);
        if (c.type)
            std::ofstream(at + "/type") << c.type;
        EXPECT_EQ(platform::posix::IsRealSerialPort(dir.Path(), c.name), c.listed) << c.name;
    }
}

TEST(SerialPortOpen, PortsThatCannotBeUsedReportWhy) {
    TempDir dir;
    auto sim = StartSim(dir, "kx");
    platform::SerialPort holder; // another program has this one open
    ASSERT_EQ(holder.Open(U16(sim->LinkPath()).c_str()), 0);
    auto freeSim = StartSim(dir, "free");
    const std::string file = dir.Path() + "/file";
    std::ofstream(file) << "not a device";
    const std::string tooLong = dir.Path() + "/" + std::string(600, 'x');
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {dir.Path() + "/absent", ENOENT},
        {sim->LinkPath(), EBUSY},
        {file, ENOTTY},
        {tooLong, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        CPort port;
        char16_t text[CPort::kTextSize] = {};
        EXPECT_EQ(port.OpenForSearch(U16(c.path).c_str(), text), 1);
        char16_t expected[CPort::kTextSize];
        FormatText(expected, CPort::kTextSize, StringText(188), c.code, U16(c.path).c_str());
        EXPECT_EQ(std::u16string(text), expected);
        EXPECT_FALSE(port.m_hPort.IsOpen());
        if (c.code != ENAMETOOLONG) {
            EXPECT_EQ(std::u16string(port.m_szDevice), U16(c.path)) << "kept after a failure";
            EXPECT_EQ(std::string(port.m_szPortName), c.path);
        }
    }
    // A free device opens at both rates and can be opened again after it is closed.
    CPort port;
    char16_t text[CPort::kTextSize] = {};
    ASSERT_EQ(port.OpenForSearch(U16(freeSim->LinkPath()).c_str(), text), 0);
    EXPECT_TRUE(port.m_hPort.IsOpen());
    EXPECT_FALSE(port.SetLineSettings(3)) << "only the codes 2 and 255 exist";
    port.m_hPort.Close();
    EXPECT_FALSE(port.SetLineSettings(2)) << "a closed port has no line";
    EXPECT_EQ(port.OpenForSearch(U16(freeSim->LinkPath()).c_str(), text), 0);
}

// A device whose name is not UTF-8 (a Latin-1 link to the adapter's pseudo-terminal) is
// listed and opened by the very bytes of its name.
TEST(SerialPortOpen, DeviceNameThatIsNotUtf8Opens) {
    TempDir dir;
    auto sim = StartSim(dir, "kx");
    const std::string latin1 = dir.Path() + "/port-\xE9";
    std::error_code ec;
    std::filesystem::create_symlink(std::filesystem::read_symlink(sim->LinkPath()), latin1, ec);
    ASSERT_FALSE(ec) << ec.message();
    setenv("KEYVANE_PORTS", latin1.c_str(), 1);
    CPort port;
    PortNameList list;
    char16_t text[CPort::kTextSize] = {};
    EXPECT_EQ(port.ListPorts(text, list), 0);
    unsetenv("KEYVANE_PORTS");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(port.OpenForSearch(list[0].c_str(), text), 0) << Utf16ToUtf8(text);
    EXPECT_TRUE(port.m_hPort.IsOpen());
    EXPECT_EQ(std::string(port.m_szPortName), latin1) << "the narrow name is the bytes";
}

// An event that cannot be created is reported through the hook the user interface sets;
// the object is still built, and its waits fail instead of hanging.
TEST(PortConstruction, ReportsEventsThatCannotBeCreated) {
    static std::vector<std::u16string> reported;
    CPort::SetErrorBoxHook([](const char16_t* text) { reported.push_back(text); });
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int open = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++open;
    }
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(open); // the listing's own descriptor is closed now
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    {
        CPort port;
        setrlimit(RLIMIT_NOFILE, &old);
        EXPECT_FALSE(port.m_hStopChecker.Valid());
        platform::Event* stop[] = {&port.m_hStopChecker};
        EXPECT_EQ(port.CheckerWait(stop, 1, platform::kInfinite), platform::kWaitFailed);
    }
    setrlimit(RLIMIT_NOFILE, &old);
    CPort::SetErrorBoxHook(nullptr);
    ASSERT_FALSE(reported.empty());
    char16_t expected[CPort::kMessageSize];
    FormatText(expected, CPort::kMessageSize, StringText(111), EMFILE);
    EXPECT_EQ(reported[0], expected);
}

// A port the user may not open fails with the system's "access denied" in message 188. Root
// may open anything, so as root the attempt is made by a child that gave up its rights.
TEST(SerialPortOpen, PortClosedToTheUserReportsAccessDenied) {
    TempDir dir;
    auto sim = StartSim(dir, "kx");
    const std::string device = std::filesystem::read_symlink(sim->LinkPath()).string();
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
    auto attempt = [&] {
        CPort port;
        char16_t text[CPort::kTextSize] = {};
        const int r = port.OpenForSearch(U16(sim->LinkPath()).c_str(), text);
        char16_t expected[CPort::kTextSize];
        FormatText(expected, CPort::kTextSize, StringText(188), EACCES,
                   U16(sim->LinkPath()).c_str());
        return r == 1 && std::u16string(text) == expected;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
        _exit(dropped ? (attempt() ? 0 : 1) : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "this system does not let root give up its rights";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
