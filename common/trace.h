#pragma once
// The program's only log: one diagnostic line to the debug output, "HH:MM:SS:mmm", a tab,
// the text, a newline. Any thread may call it; a line is written whole.
#include <string_view>

void Trace(std::u16string_view text);
void TraceId(int id); // the string-table text of `id`
