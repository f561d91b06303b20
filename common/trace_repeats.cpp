#include "common/trace_repeats.h"

#include "common/format.h"
#include "common/text.h"

namespace {
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// A run of digits is a value (a count, an error code) unless it belongs to a name: ttyUSB0,
// /dev/pts/3 and COM3 are different ports, not one port with another number.
bool StartsValue(std::u16string_view s, size_t i) {
    if (!IsDigit(s[i]))
        return false;
    if (i == 0)
        return true;
    const char16_t c = s[i - 1];
    const bool partOfName = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0x80 ||
                            IsDigit(c) || c == u'/' || c == u'.' || c == u'_';
    return !partOfName;
}

// Russian plural of "раз" after a count: 2, 3, 4, 22 ... раза; 1, 5 ... 20, 21 ... раз.
const char16_t* TimesWord(long long n) {
    const long long tens = n % 100, ones = n % 10;
    return ones >= 2 && ones <= 4 && (tens < 12 || tens > 14) ? u"раза" : u"раз";
}
} // namespace

bool SameButNumbers(std::u16string_view a, std::u16string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (StartsValue(a, i) && StartsValue(b, j)) {
            while (i < a.size() && IsDigit(a[i]))
                ++i;
            while (j < b.size() && IsDigit(b[j]))
                ++j;
            continue;
        }
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}

std::u16string_view TraceRepeats::CountLine() {
    const std::u16string_view last(m_last, m_lastLength);
    const size_t n = FormatText(m_countLine, sizeof m_countLine / sizeof m_countLine[0],
                                u"%s (повторено %i %s)", last, m_repeats, TimesWord(m_repeats));
    m_repeats = 0;
    return {m_countLine, n};
}

TraceRepeats::Lines TraceRepeats::Take(std::u16string_view text, int64_t nowMs) {
    Lines out;
    if (m_haveLast && SameButNumbers(text, std::u16string_view(m_last, m_lastLength))) {
        m_lastLength = CopyText(m_last, kMaxLine, text); // the count shows the latest numbers
        ++m_repeats;
        if (nowMs - m_writtenMs >= kCountIntervalMs) {
            out.line[out.count++] = CountLine();
            m_writtenMs = nowMs;
        }
        return out;
    }
    if (m_repeats > 0)
        out.line[out.count++] = CountLine();
    out.line[out.count++] = text;
    // A line too long to keep is never taken for a repeat: the next one is written as well.
    m_haveLast = text.size() < kMaxLine;
    m_lastLength = m_haveLast ? CopyText(m_last, kMaxLine, text) : 0;
    m_writtenMs = nowMs;
    return out;
}

std::u16string_view TraceRepeats::Flush() {
    return m_repeats > 0 ? CountLine() : std::u16string_view();
}
