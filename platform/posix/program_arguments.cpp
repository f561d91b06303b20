#include "platform/program_arguments.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc && argv[i]; ++i)
        words.emplace_back(argv[i]);
    return words;
}

} // namespace platform
