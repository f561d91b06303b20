#pragma once
// The program's command line: the options a user of a desktop program expects, and nothing
// handed on to the window toolkit (its own options would otherwise be taken from it).
//
// Two ways to treat it, by what the program is started from:
// - Console (Linux): a word not understood stops the program with exit code 2 and a short
//   error on standard error, as every command-line tool does.
// - Desktop (Windows): the program has no console, so nothing written on standard error is
//   seen. A word not understood does not stop the station: it starts as usual and the word is
//   named in the debug output. A shortcut or a launcher that adds a word of its own must not
//   leave a reception desk without its station. The version and the help are shown in a box
//   (and also written on standard output, for a script that captures it).
#include <string>
#include <vector>

enum class CommandLineStyle { Console, Desktop };

#ifdef _WIN32
constexpr CommandLineStyle kNativeCommandLineStyle = CommandLineStyle::Desktop;
#else
constexpr CommandLineStyle kNativeCommandLineStyle = CommandLineStyle::Console;
#endif

struct CommandLine {
    enum Action { Run, Version, Help, Error } action = Run;
    std::string output; // the version or the help for stdout (or a box), an error for stderr
    int exitCode = 0;   // for anything but Run: 0, or 2 for a command line not understood
    std::vector<std::string> ignored; // Desktop, Run: the words passed over, in their order
};

// `words`: what follows the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& words,
                             CommandLineStyle style = kNativeCommandLineStyle);

// The debug output's line for a word the station passed over.
std::u16string IgnoredArgumentLine(const std::string& word);
