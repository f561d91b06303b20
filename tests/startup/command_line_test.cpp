// The command line: the version and the help, and a short error for anything else.
#include "app/startup/command_line.h"

#include <gtest/gtest.h>
#include <vector>

TEST(CommandLine, VersionHelpAndEverythingElse) {
    struct Case {
        std::vector<const char*> args;
        CommandLine::Action action;
        int exitCode;
        const char* output; // the start of what is printed
    } cases[] = {
        {{}, CommandLine::Run, 0, ""},
        {{"--version"}, CommandLine::Version, 0, "Keyvane 1.0.3.1\n"},
        {{"--help"}, CommandLine::Help, 0, "Использование: keyvane [--help | --version]\n"},
        {{"-h"}, CommandLine::Help, 0, "Использование: keyvane"},
        {{"--verbose"}, CommandLine::Error, 2, "keyvane: неизвестный параметр «--verbose»\n"},
        {{"-platform", "xcb"}, CommandLine::Error, 2, "keyvane: неизвестный параметр «-platform»"},
        {{"--version", "now"}, CommandLine::Error, 2, "keyvane: неизвестный параметр «now»"},
        {{""}, CommandLine::Error, 2, "keyvane: неизвестный параметр «»"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"keyvane"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(nullptr);
        const CommandLine got = ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.exitCode, c.exitCode);
        EXPECT_EQ(got.output.rfind(c.output, 0), 0u) << got.output;
    }
    EXPECT_EQ(ParseCommandLine(2, std::vector<const char*>{"keyvane", "--version", nullptr}.data())
                  .output,
              "Keyvane 1.0.3.1\n")
        << "the version and nothing else";
}
