#include "common/trace_repeats.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "res/string_ids.h"

namespace {
// Russian plural of "раз" after a count: 2, 3, 4, 22 ... раза; 1, 5 ... 20, 21 ... раз.
const char16_t* TimesWord(long long n) {
    const long long tens = n % 100, ones = n % 10;
    return StringText(ones >= 2 && ones <= 4 && (tens < 12 || tens > 14) ? IDS_TRACE_TIMES_FEW
                                                                         : IDS_TRACE_TIMES_MANY);
}
} // namespace

std::u16string_view TraceRepeats::CountLine() {
    const std::u16string_view last(m_last, m_lastLength);
    const size_t n =
        FormatText(m_countLine, sizeof m_countLine / sizeof m_countLine[0],
                   StringText(IDS_TRACE_REPEATED), last, m_repeats, TimesWord(m_repeats));
    m_repeats = 0;
    return {m_countLine, n};
}

TraceRepeats::Lines TraceRepeats::Take(std::u16string_view text, int64_t nowMs,
                                       std::u16string_view key) {
    Lines out;
    if (!key.empty() && m_haveKey && key == std::u16string_view(m_key, m_keyLength) &&
        text.size() < kMaxLine) {
        m_lastLength = CopyText(m_last, kMaxLine, text); // the count shows the latest text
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
    // A line or key too long to keep is never taken for a repeat: the next one is written too.
    m_haveKey = !key.empty() && key.size() < kMaxLine && text.size() < kMaxLine;
    m_keyLength = m_haveKey ? CopyText(m_key, kMaxLine, key) : 0;
    m_lastLength = m_haveKey ? CopyText(m_last, kMaxLine, text) : 0;
    m_writtenMs = nowMs;
    return out;
}

std::u16string_view TraceRepeats::Flush() {
    return m_repeats > 0 ? CountLine() : std::u16string_view();
}
