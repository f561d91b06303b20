#pragma once
// The program's command line: the options a user of a desktop program expects, and nothing
// handed on to the window toolkit (its own options would otherwise be taken from it).
//
// --help (-h) and --version answer and end the program; the help wins when both are given. A
// word not understood does not stop the station: it starts as usual and the word is named in
// the debug output. A session manager, a shortcut or a launcher that adds a word of its own
// must not leave a reception desk without its station.
// Where the answer goes, by what the program is started from:
// - Console (Linux): on standard output, without a display.
// - Desktop (Windows): the program has no console, so the answer is shown in a box (and also
//   written on standard output, for a script that captures it).
#include <string>
#include <vector>

enum class CommandLineStyle { Console, Desktop };

#ifdef _WIN32
constexpr CommandLineStyle kNativeCommandLineStyle = CommandLineStyle::Desktop;
#else
constexpr CommandLineStyle kNativeCommandLineStyle = CommandLineStyle::Console;
#endif

struct CommandLine {
    enum Action { Run, Version, Help } action = Run;
    std::string output; // the version or the help for stdout (or a box)
    int exitCode = 0;
    std::vector<std::string> ignored; // Run: the words passed over, in their order
};

// `words`: what follows the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& words);

// The debug output's line for a word the station passed over.
std::u16string IgnoredArgumentLine(const std::string& word);
