#include "common/trace.h"

#include "common/strings.h"
#include "platform/debug_output.h"

#include <cstdio>

namespace {

// Encodes UTF-16 as UTF-8 into a fixed buffer: traces run on the link's threads, which
// allocate nothing while they work. A text too long for the line is cut.
size_t EncodeUtf8(std::u16string_view text, char* out, size_t cap) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        char b[4];
        size_t len;
        if (cp < 0x80) {
            b[0] = static_cast<char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            b[0] = static_cast<char>(0xC0 | (cp >> 6));
            b[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            b[0] = static_cast<char>(0xE0 | (cp >> 12));
            b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            b[0] = static_cast<char>(0xF0 | (cp >> 18));
            b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            b[3] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (n + len > cap)
            break;
        for (size_t k = 0; k < len; ++k)
            out[n++] = b[k];
    }
    return n;
}

} // namespace

void Trace(std::u16string_view text) {
    platform::LocalTime t = platform::NowLocal();
    char line[4096];
    int stamp = std::snprintf(line, sizeof line, "%02i:%02i:%02i:%03i\t", t.hour, t.minute,
                              t.second, t.millisecond);
    size_t n = static_cast<size_t>(stamp);
    n += EncodeUtf8(text, line + n, sizeof line - n - 1);
    line[n++] = '\n';
    platform::DebugOutput(std::string_view(line, n));
}

void TraceId(int id) { Trace(StringText(id)); }
