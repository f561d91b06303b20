#include "common/trace.h"

#include "common/strings.h"
#include "common/text.h"
#include "platform/debug_output.h"

#include <cstdio>

void Trace(std::u16string_view text) {
    platform::LocalTime t = platform::NowLocal();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02i:%02i:%02i:%03i\t", t.hour, t.minute, t.second,
                  t.millisecond);
    std::string line = stamp;
    line += Utf16ToUtf8(text);
    line += '\n';
    platform::DebugOutput(line);
}

void TraceId(int id) { Trace(StringText(id)); }
