#pragma once
// Keeps a journal readable when a thread traces the same line again and again (the poll with
// no card on the adapter twice a second, a flood of dropped bytes): the line is written once,
// its repeats are counted, and the count is written at most once a minute as the line with
// "(повторено N раз)" after it. Only a line that its writer marks as a repeating one is folded,
// and only into the previous line of the same key: by default its whole text; a line whose
// totals change as it repeats (dropped bytes) names a key of its own, and the count line
// carries its latest text. Lines about events (a locker written, a port passed over, an adapter
// found) carry no key and are never folded. A different line first writes a pending count, so
// the order of events stays whole. One filter per thread: no lock, nothing allocated.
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
    // `text` traced at `nowMs` (any monotonic clock). `key` empty: an event, never folded;
    // otherwise a repeat of the previous line with the same key is counted instead of written.
    // The views stay valid until the next call.
    Lines Take(std::u16string_view text, int64_t nowMs, std::u16string_view key);
    // The count line of repeats not written yet (at the end of the thread), or an empty view.
    std::u16string_view Flush();

private:
    std::u16string_view CountLine();

    char16_t m_last[kMaxLine] = {};
    size_t m_lastLength = 0;
    char16_t m_key[kMaxLine] = {};
    size_t m_keyLength = 0;
    bool m_haveKey = false; // the previous line may be repeated
    long long m_repeats = 0;
    int64_t m_writtenMs = 0;
    char16_t m_countLine[kMaxLine + 64] = {};
};
