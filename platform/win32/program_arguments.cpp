#include <windows.h>

#include <shellapi.h>

#include "platform/program_arguments.h"
#include "platform/utf_convert.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
    std::vector<std::string> words;
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) {
        for (int i = 1; i < argc && argv[i]; ++i)
            words.emplace_back(argv[i]);
        return words;
    }
    for (int i = 1; i < n; ++i)
        words.push_back(utf::ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
    LocalFree(wide);
    return words;
}

} // namespace platform
