#include "link/ui/monitor_format.h"

#include <algorithm>

std::u16string MonitorText(const uint8_t* data, int length) {
    std::u16string out;
    for (int i = 0; i < length && static_cast<int>(out.size()) < kMonitorTextChars; ++i) {
        const uint8_t b = data[i];
        if (b == 0x0A)
            out += u"\\n";
        else if (b == 0x0D)
            out += u"\\r";
        else if (b >= 0x20 && b <= 0x7F)
            out += static_cast<char16_t>(b);
        else
            out += u'.';
    }
    if (static_cast<int>(out.size()) > kMonitorTextChars)
        out.resize(kMonitorTextChars);
    return out;
}

std::u16string MonitorHex(const uint8_t* data, int length) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    const int n = std::clamp(length, 0, kMonitorHexBytes);
    out.reserve(n * 3);
    for (int i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
        out += u' ';
    }
    return out;
}
