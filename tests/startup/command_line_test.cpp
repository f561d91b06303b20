// The command line: the version and the help; anything else refused on a console and passed
// over (and named) by a desktop program.
#include "app/startup/command_line.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
constexpr auto kConsole = CommandLineStyle::Console;
constexpr auto kDesktop = CommandLineStyle::Desktop;
} // namespace

TEST(CommandLine, VersionHelpAndEverythingElse) {
    struct Case {
        CommandLineStyle style;
        std::vector<std::string> words;
        CommandLine::Action action;
        int exitCode;
        const char* output;               // the start of what is printed or shown
        std::vector<std::string> ignored; // what a desktop program passes over
    } cases[] = {
        {kConsole, {}, CommandLine::Run, 0, "", {}},
        {kConsole, {"--version"}, CommandLine::Version, 0, "Keyvane 1.0.3.1\n", {}},
        {kConsole,
         {"--help"},
         CommandLine::Help,
         0,
         "Использование: keyvane [--help | --version]\n",
         {}},
        {kConsole, {"-h"}, CommandLine::Help, 0, "Использование: keyvane", {}},
        {kConsole,
         {"--verbose"},
         CommandLine::Error,
         2,
         "keyvane: неизвестный параметр «--verbose»\n",
         {}},
        {kConsole,
         {"-platform", "xcb"},
         CommandLine::Error,
         2,
         "keyvane: неизвестный параметр «-platform»",
         {}},
        {kConsole,
         {"--version", "now"},
         CommandLine::Error,
         2,
         "keyvane: неизвестный параметр «now»",
         {}},
        {kConsole, {""}, CommandLine::Error, 2, "keyvane: неизвестный параметр «»", {}},
        // A desktop program starts whatever a launcher adds, and names what it passed over.
        {kDesktop, {}, CommandLine::Run, 0, "", {}},
        {kDesktop,
         {"/restart", "-platform", "C:\\Данные\\x.db"},
         CommandLine::Run,
         0,
         "",
         {"/restart", "-platform", "C:\\Данные\\x.db"}},
        {kDesktop, {""}, CommandLine::Run, 0, "", {""}},
        {kDesktop, {"--version"}, CommandLine::Version, 0, "Keyvane 1.0.3.1\n", {}},
        {kDesktop, {"now", "--version"}, CommandLine::Version, 0, "Keyvane 1.0.3.1\n", {}},
        {kDesktop, {"--version", "-h"}, CommandLine::Help, 0, "Использование: keyvane", {}},
    };
    for (const Case& c : cases) {
        const CommandLine got = ParseCommandLine(c.words, c.style);
        SCOPED_TRACE((c.style == kConsole ? "console: " : "desktop: ") +
                     (c.words.empty() ? std::string("(none)") : c.words[0]));
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.exitCode, c.exitCode);
        EXPECT_EQ(got.output.rfind(c.output, 0), 0u) << got.output;
        EXPECT_EQ(got.ignored, c.ignored);
    }
    EXPECT_EQ(ParseCommandLine({"--version"}, kDesktop).output, "Keyvane 1.0.3.1\n")
        << "the version and nothing else";
}

TEST(CommandLine, PassedOverWordIsNamedWhole) {
    EXPECT_EQ(IgnoredArgumentLine("C:\\Данные\\x.db"),
              u"Параметр командной строки пропущен: «C:\\Данные\\x.db»");
}
