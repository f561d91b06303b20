#pragma once
// The program's only log: one diagnostic line to the debug output, "HH:MM:SS:mmm", a tab,
// the text, a newline. Any thread may call it; a line is written whole. A line that repeats
// the thread's previous one is counted instead and its count written once a minute
// (common/trace_repeats.h); KEYVANE_TRACE_ALL=1 in the environment writes every line.
#include <string_view>

void Trace(std::u16string_view text);
void TraceId(int id); // the string-table text of `id`
