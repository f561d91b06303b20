#pragma once
// The words the program was started with, after the program's own name, as UTF-8.
#include <string>
#include <vector>

namespace platform {

// On Linux the words of `argv` as they are. On Windows the command line as the system keeps
// it, in UTF-16, so that a word outside the code page of the desk (a Cyrillic path on an
// English system) reaches the program whole; `argc` and `argv` then serve only when it
// cannot be had.
std::vector<std::string> ProgramArguments(int argc, const char* const* argv);

} // namespace platform
