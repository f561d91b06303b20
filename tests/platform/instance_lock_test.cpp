// Where the POSIX instance locks keep their files. Locks held by other processes, and what a
// dead holder leaves, are tested with start-up.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::InstanceLock;

namespace {

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "kv-lock-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(dir);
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
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.c_str(), 1);
    InstanceLock lock;
    EXPECT_EQ(lock.Create("DraveloMutex"), 0);
    unsetenv("TMPDIR");
    fs::path own = dir / ("quellmark-" + std::to_string(geteuid()));
    EXPECT_TRUE(fs::exists(own / "DraveloMutex.lock"));
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
}

} // namespace
