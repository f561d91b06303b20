#include "common/trace.h"

#include "common/strings.h"
#include "common/text.h"
#include "common/trace_repeats.h"
#include "platform/debug_output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteLine(std::u16string_view text) {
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

// KEYVANE_TRACE_ALL (any value but empty or 0) writes every line, repeats included.
bool EveryLine() {
    static const bool all = [] {
        const char* v = std::getenv("KEYVANE_TRACE_ALL");
        return v && *v && !(v[0] == '0' && v[1] == 0);
    }();
    return all;
}

// Each thread has its own filter, so one thread's repeats never hide another's lines; the
// repeats a thread counted but did not write yet are written when it ends. A line traced
// after that (by a static object's destructor at exit) is written as it comes.
thread_local bool t_filterGone = false;
struct ThreadRepeats {
    TraceRepeats filter;
    ~ThreadRepeats() {
        std::u16string_view rest = filter.Flush();
        if (!rest.empty())
            WriteLine(rest);
        t_filterGone = true;
    }
};

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TraceFolding(std::u16string_view text, std::u16string_view key) {
    if (EveryLine() || t_filterGone) {
        WriteLine(text);
        return;
    }
    thread_local ThreadRepeats repeats;
    const TraceRepeats::Lines out = repeats.filter.Take(text, NowMs(), key);
    for (int i = 0; i < out.count; ++i)
        WriteLine(out.line[i]);
}

} // namespace

void Trace(std::u16string_view text) {
    TraceFolding(text, {});
}

void TraceId(int id) {
    const std::u16string_view text = StringText(id);
    TraceFolding(text, text);
}

void TraceRepeating(std::u16string_view text, std::u16string_view key) {
    TraceFolding(text, key);
}
