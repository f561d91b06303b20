#include "platform/debug_output.h"

#include <chrono>
#include <ctime>
#include <unistd.h>

namespace platform {

void DebugOutput(std::string_view line) {
    // One write() of the whole line: the kernel keeps it together on a pipe or terminal.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

LocalTime NowLocal() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

} // namespace platform
