#pragma once
// Keeps a journal readable when a thread traces the same line again and again (the poll with
// no card on the adapter twice a second, a flood of dropped bytes): the line is written once,
// its repeats are counted, and the count is written at most once a minute as the line with
// "(повторено N раз)" after it. A line differing only in its values (counts, error codes; not
// the digits of a name such as ttyUSB0) counts as a repeat; the count line carries the latest. A
// different line first writes a pending count, so the order of events stays whole. One filter per
// thread: no lock, nothing allocated.
#include <cstddef>
#include <cstdint>
#include <string_view>

class TraceRepeats {
public:
    static constexpr int64_t kCountIntervalMs = 60000;
    static constexpr size_t kMaxLine = 1024; // longer lines are always written

    // What is to be written for one line: up to two lines, in order (a pending count, then
    // the line itself), or nothing when it is a repeat.
    struct Lines {
        std::u16string_view line[2];
        int count = 0;
    };
    // `text` traced at `nowMs` (any monotonic clock). The views stay valid until the next call.
    Lines Take(std::u16string_view text, int64_t nowMs);
    // The count line of repeats not written yet (at the end of the thread), or an empty view.
    std::u16string_view Flush();

private:
    std::u16string_view CountLine();

    char16_t m_last[kMaxLine] = {};
    size_t m_lastLength = 0;
    bool m_haveLast = false;
    long long m_repeats = 0;
    int64_t m_writtenMs = 0;
    char16_t m_countLine[kMaxLine + 64] = {};
};

// True when `a` and `b` are the same text but for their values (runs of digits that do not
// end a name).
bool SameButNumbers(std::u16string_view a, std::u16string_view b);
