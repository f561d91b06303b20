// The platform services of start-up as every platform provides them: instance locks within one
// process, folders, and a profile value written and read back.
#include "platform/event.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/profile.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using platform::InstanceLock;

namespace {

class ServicesTest : public testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("kv-services");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { RemoveTempDir(dir); }
    fs::path dir;
};

TEST_F(ServicesTest, AnInstanceLockIsHeldUntilReleased) {
    // A name of its own, so that a copy of the program running on this machine does not count.
    const std::string name = "KeyvaneTest" + std::to_string(std::random_device()());
    EXPECT_FALSE(InstanceLock::Exists(name));
    {
        InstanceLock lock;
        ASSERT_EQ(lock.Create(name), 0);
        EXPECT_TRUE(lock.Held());
        EXPECT_TRUE(InstanceLock::Exists(name));
        EXPECT_FALSE(InstanceLock::Exists(name + "x")); // names are independent

        InstanceLock second;
        EXPECT_EQ(second.Create(name), InstanceLock::kHeldElsewhere);
        EXPECT_FALSE(second.Held());

        lock.Release();
        EXPECT_FALSE(InstanceLock::Exists(name));
        ASSERT_EQ(second.Create(name), 0);
    } // the destructor releases
    EXPECT_FALSE(InstanceLock::Exists(name));
}

TEST_F(ServicesTest, InstanceLockNamesAreOnlyLettersAndDigits) {
    const std::string names[] = {"",           "../KeyvaneMutex", "a/b",
                                 "Global\\Kv", "Keyvane Mutex",   std::string(65, 'k')};
    for (const std::string& name : names) {
        InstanceLock lock;
        int result = lock.Create(name);
        EXPECT_GT(result, 0) << name; // a system error code, not "held elsewhere"
        EXPECT_EQ(platform::LastError(), result) << name;
        EXPECT_FALSE(lock.Held()) << name;
        EXPECT_FALSE(InstanceLock::Exists(name)) << name;
    }
}

TEST_F(ServicesTest, CreatesEveryMissingLevelOfAFolder) {
    std::ofstream(dir / "plain") << "x";
    const std::u16string sep(1, platform::kPathSeparator);
    struct Case {
        fs::path path;
        std::u16string suffix;
        bool made;
    } cases[] = {
        {dir / "a" / "b" / "c", sep, true}, // three levels, trailing separator
        {dir / "a" / "b", u"", true},       // exists already
        {dir / "plain" / "sub", u"", false},
        {dir / "plain", u"", false}, // a file is in the way
    };
    for (const Case& c : cases) {
        std::u16string path = c.path.u16string() + c.suffix;
        int err = platform::CreateFolderTree(path.c_str());
        EXPECT_EQ(err == 0, c.made) << c.path;
        EXPECT_EQ(platform::LastError(), err) << c.path;
        EXPECT_EQ(platform::IsFolder(path.c_str()), c.made) << c.path;
    }
    EXPECT_TRUE(platform::IsNonFolder((dir / "plain").u16string().c_str()));
    EXPECT_EQ(platform::GetPathKind((dir / "none").u16string().c_str()),
              platform::PathKind::Missing);
}

TEST_F(ServicesTest, AProfileValueIsReadBackAsWritten) {
    const std::u16string file = (dir / "Locks.ini").u16string();
    char16_t out[16];
    EXPECT_EQ(platform::ProfileReadString(u"Common", u"Mode", u"none", out, 16, file.c_str()), 4u);
    EXPECT_EQ(std::u16string(out), u"none"); // no file yet

    ASSERT_TRUE(platform::ProfileWriteString(u"Common", u"Mode", u"2", file.c_str()));
    ASSERT_TRUE(
        platform::ProfileWriteString(u"Common", u"Boxes", u"0123456789abcdef", file.c_str()));
    ASSERT_TRUE(platform::ProfileWriteString(u"common", u"MODE", u"3", file.c_str()));
    EXPECT_EQ(platform::ProfileReadString(u"COMMON", u"mode", u"", out, 16, file.c_str()), 1u);
    EXPECT_EQ(std::u16string(out), u"3");
    EXPECT_EQ(platform::ProfileReadString(u"Common", u"Boxes", u"", out, 16, file.c_str()), 15u);
    EXPECT_EQ(std::u16string(out), u"0123456789abcde"); // cut to the buffer

    // A line break would add lines of its own to the file: refused, the file left as it was.
    EXPECT_FALSE(platform::ProfileWriteString(u"Common", u"Tapes", u"x\r\n[Evil]", file.c_str()));
    EXPECT_EQ(platform::ProfileReadString(u"Evil", u"x", u"-", out, 16, file.c_str()), 1u);
    EXPECT_EQ(platform::ProfileReadString(u"Common", u"Tapes", u"-", out, 16, file.c_str()), 1u);
}

} // namespace
