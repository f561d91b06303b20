// The mklockerdb command, run as a process.
#include "db_fixture.h"

#include "common/text.h"
#include "db/locker_words.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

int RunTool(const std::string& args, std::string* output = nullptr) {
    std::string command = std::string(KEYVANE_BIN_DIR) + "/mklockerdb " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    std::string text;
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    if (output)
        *output = text;
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(DbTest, CommandWritesDumpsAndRefusesToOverwrite) {
    std::string path = "'" + m_lockerPath + "'";
    ASSERT_EQ(RunTool("--demo " + path), 0);
    std::string output;
    EXPECT_EQ(RunTool("--demo " + path, &output), 1);
    EXPECT_NE(output.find("--force"), std::string::npos) << output;

    ASSERT_EQ(RunTool("--dump " + path, &output), 0);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 60);
    EXPECT_NE(output.find("\n17\t17\t"), std::string::npos) << output;

    // The same lockers as a person reads them: headed columns, states and batteries in the
    // station's words, the number of the state beside its name.
    ASSERT_EQ(RunTool("--list " + path, &output), 0);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 61);
    EXPECT_EQ(output.rfind("Номер  Подпись  Состояние", 0), 0u) << output.substr(0, 80);
    EXPECT_NE(output.find("Батарея\n"), std::string::npos);
    EXPECT_NE(output.find(Utf16ToUtf8(LockerStatusName(2)) + " (2)"), std::string::npos);
    EXPECT_NE(output.find(Utf16ToUtf8(LockerBatteryName(1))), std::string::npos);

    ASSERT_EQ(RunTool("--lockers 30 --sheets 3 --force " + path), 0);
    ASSERT_EQ(RunTool("--dump " + path, &output), 0);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 30);

    EXPECT_EQ(RunTool("--lockers 30 " + path), 2); // no --sheets
    EXPECT_EQ(RunTool("--dump '" + (m_dir / "none.db").string() + "'"), 1);
}
