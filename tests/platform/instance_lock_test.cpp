// Where the POSIX instance locks keep their files. Locks held by other processes, and what a
// dead holder leaves, are tested with start-up.
#include "platform/instance_call.h"
#include "platform/instance_lock.h"
#include "platform/posix/lock_folder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::InstanceLock;

namespace {

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("kv-lock");
        ASSERT_FALSE(dir.empty());
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        RemoveTempDir(dir);
    }
    fs::path dir;
};

TEST_F(InstanceLockTest, TheLockFileLiesInTheRuntimeFolder) {
    InstanceLock lock;
    ASSERT_EQ(lock.Create("KeyvaneMutex"), 0);
    EXPECT_TRUE(fs::exists(dir / "KeyvaneMutex.lock"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(InstanceLockTest, WithoutARuntimeFolderUsesAPrivateFolderInTheTemporaryOne) {
    if (fs::is_directory("/run/user/" + std::to_string(geteuid())))
        GTEST_SKIP() << "this user's login runtime folder comes first";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.c_str(), 1);
    InstanceLock lock;
    EXPECT_EQ(lock.Create("DraveloMutex"), 0);
    unsetenv("TMPDIR");
    fs::path own = dir / ("quellmark-" + std::to_string(geteuid()));
    EXPECT_TRUE(fs::exists(own / "DraveloMutex.lock"));
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A runtime folder that others may write to (a misconfigured XDG_RUNTIME_DIR) may hold a pipe
// where a lock file belongs: looking at it must not wait for a writer that never comes.
TEST_F(InstanceLockTest, APipeInPlaceOfTheLockFileDoesNotHangTheStart) {
    ASSERT_EQ(mkfifo((dir / "TessaryMutex.lock").c_str(), 0666), 0);
    EXPECT_FALSE(InstanceLock::Exists("TessaryMutex"));
    InstanceLock lock;
    EXPECT_NE(lock.Create("TessaryMutex"), 0);
    EXPECT_FALSE(lock.Held());
}

// A shell that lacks XDG_RUNTIME_DIR (su, sudo, a service) must find the copy that the desktop
// started: the login's runtime folder of the user comes before the temporary folder.
TEST_F(InstanceLockTest, TheLockFolderIsChosenAlikeWithOrWithoutTheVariable) {
    fs::path login = dir / "login", temp = dir / "temp", shared = dir / "shared";
    for (const fs::path& p : {login, temp, shared})
        fs::create_directory(p);
    fs::permissions(login, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    const std::string own = (temp / ("quellmark-" + std::to_string(geteuid()))).string();
    struct Case {
        const char* what;
        std::string runtime, userRuntime, chosen;
    } cases[] = {
        {"the variable", login.string(), shared.string(), login.string()},
        {"the login's folder", "", login.string(), login.string()},
        {"relative variable", "run", login.string(), login.string()},
        {"no login folder", "", (dir / "none").string(), own},
        {"a login folder others may write", "", shared.string(), own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::posix::ChooseLockFolder(c.runtime.empty() ? nullptr : c.runtime.c_str(),
                                                    c.userRuntime, temp.c_str()),
                  c.chosen);
    }
}

} // namespace

// A second start calls the running copy beside its lock: heard while the copy listens, also
// over a socket a crashed copy left behind; not once it has stopped.
TEST_F(InstanceLockTest, ARunningCopyHearsTheSecondStart) {
    // What a crashed copy leaves: a socket file nobody listens on.
    const fs::path stale = dir / "KeyvaneMutex.call";
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    EXPECT_FALSE(platform::CallRunningInstance("KeyvaneMutex", u"Keyvane"));

    std::mutex mutex;
    std::condition_variable heard;
    int calls = 0;
    platform::InstanceCallListener listener;
    ASSERT_TRUE(listener.Start("KeyvaneMutex", [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        heard.notify_all();
    }));
    struct stat st {};
    ASSERT_EQ(stat(stale.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "only this user may call";
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(platform::CallRunningInstance("KeyvaneMutex", u"Keyvane"));
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(heard.wait_for(lock, std::chrono::seconds(10), [&] { return calls == i; }));
    }
    listener.Stop();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(platform::CallRunningInstance("KeyvaneMutex", u"Keyvane"));
    EXPECT_FALSE(platform::CallRunningInstance("../x", u"Keyvane")) << "not a lock name";
}
