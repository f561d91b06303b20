// The command line: the version and the help; anything else passed over and named.
#include "app/startup/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(CommandLine, VersionHelpAndEverythingElse) {
    struct Case {
        std::vector<std::string> words;
        CommandLine::Action action;
        const char* output;               // the start of what is printed or shown
        std::vector<std::string> ignored; // what the program passes over
    } cases[] = {
        {{}, CommandLine::Run, "", {}},
        {{"--version"}, CommandLine::Version, "Keyvane 1.0.3.1\n", {}},
        {{"--help"}, CommandLine::Help, "Использование: keyvane [--help | --version]\n", {}},
        {{"-h"}, CommandLine::Help, "Использование: keyvane", {}},
        // The help wins wherever it stands, and a known word is never called unknown.
        {{"--version", "--help"}, CommandLine::Help, "Использование: keyvane", {}},
        {{"--version", "-h"}, CommandLine::Help, "Использование: keyvane", {}},
        {{"now", "--version"}, CommandLine::Version, "Keyvane 1.0.3.1\n", {}},
        // A session manager's restore, a launcher's empty word, a shortcut's own words: the
        // station starts and names what it passed over.
        {{"-session", "10d7e3a9c1"}, CommandLine::Run, "", {"-session", "10d7e3a9c1"}},
        {{""}, CommandLine::Run, "", {""}},
        {{"/restart", "-platform", "C:\\Данные\\x.db"},
         CommandLine::Run,
         "",
         {"/restart", "-platform", "C:\\Данные\\x.db"}},
    };
    for (const Case& c : cases) {
        const CommandLine got = ParseCommandLine(c.words);
        SCOPED_TRACE(c.words.empty() ? std::string("(none)") : c.words[0]);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.exitCode, 0);
        EXPECT_EQ(got.output.rfind(c.output, 0), 0u) << got.output;
        EXPECT_EQ(got.ignored, c.ignored);
    }
    EXPECT_EQ(ParseCommandLine({"--version"}).output, "Keyvane 1.0.3.1\n")
        << "the version and nothing else";
}

TEST(CommandLine, PassedOverWordIsNamedWhole) {
    EXPECT_EQ(IgnoredArgumentLine("C:\\Данные\\x.db"),
              u"Параметр командной строки пропущен: «C:\\Данные\\x.db»");
}
