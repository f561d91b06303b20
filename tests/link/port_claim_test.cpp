// Ports other programs hold without the station's own locks: one open in another process, one
// named by a live UUCP lock file. Each is refused with message 188 and traced with who holds
// it; a lock file whose process is gone does not count, and the station holds its own.
#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "link/port_failure.h"
#include "link/search.h"
#include "link_fixture.h"
#include "platform/port_diagnostics.h"
#include "platform/posix/port_claim.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace linktest;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A process of another program: `sleep`, with `device` open as its input when one is given.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& device = "") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!device.empty())
            posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDWR | O_NOCTTY, 0);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
        if (posix_spawnp(&m_pid, "sleep", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // It is that program once it has started (its name is sleep), and holds the device
        // once its input is open: wait until /proc shows both.
        for (int i = 0; i < 400 && m_pid > 0 && !(Started() && (device.empty() || HasOpen(device)));
             ++i)
            usleep(5000);
    }
    ~OtherProgram() { End(); }
    pid_t Pid() const { return m_pid; }
    void End() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    bool Started() const {
        return ReadFile("/proc/" + std::to_string(m_pid) + "/comm") == "sleep\n";
    }
    bool HasOpen(const std::string& device) const {
        std::error_code ec;
        const auto target = std::filesystem::canonical(device, ec);
        const auto fd0 =
            std::filesystem::read_symlink("/proc/" + std::to_string(m_pid) + "/fd/0", ec);
        return !ec && fd0 == target;
    }
    pid_t m_pid = -1;
};

std::string LockPath(const std::string& device) {
    return platform::posix::LockFolder() + "/" + platform::posix::LockFileName(device.c_str());
}

void WriteLock(const std::string& device, pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    std::ofstream(LockPath(device)) << text;
}

class NoSearchTarget : public SearchTarget {
public:
    void Post(int id) override { posted.Post(id); }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void ShowError(const char16_t*) override {}
    void PortDenied(const char16_t* port, const char16_t*) override { denied.push_back(port); }
    RecordingTarget posted;
    std::vector<std::u16string> denied;
};

class PortClaimTest : public ::testing::Test {
public:
    void SetUp() override {
        if (access(platform::posix::LockFolder().c_str(), W_OK) != 0)
            GTEST_SKIP() << "the lock folder is closed to this user";
        g_timing.identifyWaitMs = 100;
        g_timing.sendDirectWaitMs = 50;
        sim = StartSim(dir, "kx");
        device = std::filesystem::canonical(sim->LinkPath()).string();
    }
    void TearDown() override {
        if (!device.empty())
            unlink(LockPath(device).c_str());
        unsetenv("KEYVANE_PORTS");
        g_timing = Timing{};
    }
    TempDir dir;
    std::unique_ptr<kxsim::Simulator> sim;
    std::string device;
};

} // namespace

TEST_F(PortClaimTest, PortsOtherProgramsHoldAreRefusedAndTracedWithTheHolder) {
    enum Hold { OpenWithoutLock, LiveLockFile };
    for (Hold hold : {OpenWithoutLock, LiveLockFile}) {
        SCOPED_TRACE(hold);
        OtherProgram other(hold == OpenWithoutLock ? device : "");
        ASSERT_GT(other.Pid(), 0);
        if (hold == LiveLockFile)
            WriteLock(device, other.Pid());
        const std::string pid = std::to_string(other.Pid());
        const std::string holder = hold == OpenWithoutLock ? "открыт: процесс " + pid + " (sleep)"
                                                           : "файл блокировки " + LockPath(device) +
                                                                 ", процесс " + pid + " (sleep)";
        CPort port;
        char16_t text[CPort::kTextSize] = {};
        EXPECT_EQ(port.OpenForSearch(U16(sim->LinkPath()).c_str(), text), 1);
        char16_t expected[CPort::kTextSize];
        FormatText(expected, CPort::kTextSize, StringText(188), EBUSY,
                   U16(sim->LinkPath()).c_str());
        EXPECT_EQ(std::u16string(text), expected);
        EXPECT_EQ(PortHolderText(platform::PortHolder()), holder);
        EXPECT_FALSE(port.m_hPort.IsOpen());

        // The working open refuses it as well, and traces why.
        {
            TraceCapture trace;
            CopyText(port.m_szDevice, CPort::kMessageSize, U16(sim->LinkPath()));
            EXPECT_EQ(port.StartWorking(text), 1);
            EXPECT_EQ(std::u16string(text), expected);
            EXPECT_TRUE(trace.Has(u"StartWorking: " + std::u16string(expected) + u" " +
                                  U16(platform::ErrorText(EBUSY) + ": " + holder)))
                << trace.Text();
        }

        // The search passes over it with that reason, and writes nothing to it.
        setenv("KEYVANE_PORTS", sim->LinkPath().c_str(), 1);
        NoSearchTarget target;
        {
            TraceCapture trace;
            CAdapterSearch search(port, target);
            ASSERT_TRUE(search.StartThread());
            ASSERT_TRUE(target.posted.WaitFor(SEARCH_NOT_FOUND, 1, 5000));
            search.Finish();
            EXPECT_TRUE(trace.Has(u"Поиск адаптера: " + std::u16string(expected) + u" " +
                                  U16(platform::ErrorText(EBUSY) + ": " + holder)))
                << trace.Text();
        }
        const std::vector<int> posts = target.posted.Ids();
        ASSERT_FALSE(posts.empty());
        EXPECT_EQ(posts[0], SEARCH_NOT_FOUND);
        EXPECT_TRUE(target.denied.empty()) << "in use is not a matter of rights";
        EXPECT_TRUE(sim->Received().empty()) << "the held port was written to";
        if (hold == LiveLockFile) {
            char theirs[16];
            std::snprintf(theirs, sizeof theirs, "%10d\n", static_cast<int>(other.Pid()));
            EXPECT_EQ(ReadFile(LockPath(device)), theirs) << "another program's lock file changed";
        } else {
            EXPECT_FALSE(std::filesystem::exists(LockPath(device))) << "ours left behind";
        }
    }
}

// The words for each kind of hold, the two the tests above cannot stage among them.
TEST(PortHolderText, WordsEveryKindOfHold) {
    using platform::PortHold;
    const std::string lock = "/run/lock/LCK..ttyUSB0";
    const struct {
        PortHold hold;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{PortHold::LockFileUnreadable, lock, "Permission denied", 0, ""},
         "файл блокировки /run/lock/LCK..ttyUSB0 (Permission denied)"},
        {{PortHold::LockFileOfProcess, lock, "", 4242, "picocom"},
         "файл блокировки /run/lock/LCK..ttyUSB0, процесс 4242 (picocom)"},
        {{PortHold::LockFileOfProcess, lock, "", 4242, ""},
         "файл блокировки /run/lock/LCK..ttyUSB0, процесс 4242"},
        {{PortHold::LockFileOfThisProcess, lock, "", 0, ""},
         "файл блокировки /run/lock/LCK..ttyUSB0, этот процесс"},
        {{PortHold::OpenInProcess, "", "", 17, "minicom"}, "открыт: процесс 17 (minicom)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortHolderText(c.hold), c.text);
    // A long lock file path comes whole, not cut to a message buffer.
    const std::string longPath = "/run/lock/" + std::string(3000, 'x');
    EXPECT_EQ(PortHolderText({PortHold::LockFileOfThisProcess, longPath, "", 0, ""}),
              "файл блокировки " + longPath + ", этот процесс");
}

// A refused port's advice follows from its owner, group and mode: joining a group helps only
// when the group may read and write it, and a user already listed needs only a new login.
TEST(AccessAdviceText, AdvisesFromTheDevicesOwnerGroupAndMode) {
    using platform::PortRights;
    const char16_t* port = u"/dev/ttyUSB0";
    const struct {
        const char* what;
        PortRights rights;
        const char* advice; // "" when nothing is said
    } cases[] = {
        {"no rights on this system", {}, ""},
        {"root only",
         {true, "root", "root", 0600, false, false, false, false},
         "(root:root, 0600): группе root доступа нет, нужно правило udev пакета keyvane."},
        {"dialout, not a member",
         {true, "root", "dialout", 0660, false, true, false, false},
         "(root:dialout, 0660): нужна группа dialout (и новый вход) или правило udev пакета "
         "keyvane."},
        {"dialout, added since the login",
         {true, "root", "dialout", 0660, false, true, false, true},
         "(root:dialout, 0660): группа dialout добавлена, войдите в систему снова."},
        {"dialout in this session",
         {true, "root", "dialout", 0660, false, true, true, true},
         "(root:dialout, 0660): группа dialout есть, доступ закрыт списком доступа (getfacl)."},
        {"own port closed",
         {true, "desk", "tty", 0000, true, false, false, false},
         "(desk:tty, 0000): права закрыты и для владельца: chmod u+rw /dev/ttyUSB0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Utf16ToUtf8(AccessAdviceText(port, c.rights));
        if (!c.advice[0])
            EXPECT_EQ(text, "");
        else
            EXPECT_EQ(text, std::string("\nНет доступа к /dev/ttyUSB0 ") + c.advice);
    }
}

TEST(PortLockName, NamesTheWholePathBelowDevSoNoTwoDevicesShareOne) {
    const struct {
        const char* device;
        const char* name;
    } cases[] = {
        {"/dev/pts/5", "LCK..pts_5"}, {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS5", "LCK..ttyS5"}, {"/dev/a/b/c", "LCK..a_b_c"},
        {"/tmp/no/such/5", "LCK..5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::posix::LockFileName(c.device), c.name) << c.device;
    EXPECT_NE(platform::posix::LockFileName("/dev/pts/5"),
              platform::posix::LockFileName("/dev/ttyS5"));
}

TEST_F(PortClaimTest, StaleLockFileIsReplacedAndTheStationHoldsItsOwnWhileOpen) {
    pid_t gone = 0;
    {
        OtherProgram ended;
        gone = ended.Pid();
    } // its process is gone: the lock file it left is stale
    ASSERT_GT(gone, 0);
    WriteLock(device, gone);
    char ours[16];
    std::snprintf(ours, sizeof ours, "%10d\n", static_cast<int>(getpid()));
    {
        CPort port;
        char16_t text[CPort::kTextSize] = {};
        ASSERT_EQ(port.OpenForSearch(U16(sim->LinkPath()).c_str(), text), 0) << Utf16ToUtf8(text);
        EXPECT_EQ(ReadFile(LockPath(device)), ours);
        port.m_hPort.Close();
        EXPECT_FALSE(std::filesystem::exists(LockPath(device))) << "left behind after the close";

        // The working open holds one, too, and another program sees it.
        CopyText(port.m_szDevice, CPort::kMessageSize, U16(sim->LinkPath()));
        ASSERT_EQ(port.StartWorking(text), 0) << Utf16ToUtf8(text);
        EXPECT_EQ(ReadFile(LockPath(device)), ours);
        port.m_hPort.Close();
    }
    EXPECT_FALSE(std::filesystem::exists(LockPath(device)));
}

TEST_F(PortClaimTest, LockFileOfAZombieIsStale) {
    // A child that has ended and is not reaped yet: it still answers kill(pid, 0).
    const pid_t zombie = fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        _exit(0);
    const std::string stat = "/proc/" + std::to_string(zombie) + "/stat";
    for (int i = 0; i < 400 && ReadFile(stat).find(") Z") == std::string::npos; ++i)
        usleep(5000);
    ASSERT_NE(ReadFile(stat).find(") Z"), std::string::npos);
    ASSERT_EQ(kill(zombie, 0), 0);
    WriteLock(device, zombie);
    {
        CPort port;
        char16_t text[CPort::kTextSize] = {};
        EXPECT_EQ(port.OpenForSearch(U16(sim->LinkPath()).c_str(), text), 0)
            << Utf16ToUtf8(text) << " " << PortHolderText(platform::PortHolder());
        port.m_hPort.Close();
    }
    waitpid(zombie, nullptr, 0);
    EXPECT_FALSE(std::filesystem::exists(LockPath(device)));
}
