#pragma once
// The system's debug output: one call writes one whole line, so lines of two threads never mix.
#include <string_view>

namespace platform {
// `line` is UTF-8 and ends with its newline.
void DebugOutput(std::string_view line);

struct LocalTime {
    int hour, minute, second, millisecond;
};
LocalTime NowLocal();
} // namespace platform
