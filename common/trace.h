#pragma once
// The program's only log: one diagnostic line to the debug output, "HH:MM:SS:mmm", a tab,
// the text, a newline. Any thread may call it; a line is written whole. A repeating line that
// repeats the thread's previous one is counted instead and its count written once a minute
// (common/trace_repeats.h); KEYVANE_TRACE_ALL=1 in the environment writes every line.
#include <string_view>

// A line of its own (an event, an error with its facts): always written.
void Trace(std::u16string_view text);
// The string-table text of `id`: a fixed text, which a thread repeats only on a cycle (the
// poll's time-out, no reply), so its repeats are folded.
void TraceId(int id);
// A line a thread writes again and again with changing totals: its repeats under `key` fold
// into one count line that carries the latest text.
void TraceRepeating(std::u16string_view text, std::u16string_view key);
