#pragma once
// The program's command line: the options a user of a desktop program expects, and nothing
// handed on to the window toolkit (its own options would otherwise be taken from it).
#include <string>

struct CommandLine {
    enum Action { Run, Version, Help, Error } action = Run;
    std::string output; // what to print: the version or the help on stdout, an error on stderr
    int exitCode = 0;   // for anything but Run: 0, or 2 for a command line not understood
};

CommandLine ParseCommandLine(int argc, const char* const* argv);
