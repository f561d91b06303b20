#include "common/trace.h"

#include "common/strings.h"
#include "common/text.h"
#include "platform/debug_output.h"

#include <cstdio>

void Trace(std::u16string_view text) {
    platform::LocalTime t = platform::NowLocal();
    char line[4096];
    int stamp = std::snprintf(line, sizeof line, "%02i:%02i:%02i:%03i\t", t.hour, t.minute,
                              t.second, t.millisecond);
    size_t n = static_cast<size_t>(stamp);
    // Traces run on the link's threads, which allocate nothing while they work.
    n += EncodeUtf8(text, line + n, sizeof line - n - 1);
    line[n++] = '\n';
    platform::DebugOutput(std::string_view(line, n));
}

void TraceId(int id) {
    Trace(StringText(id));
}
