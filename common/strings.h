#pragma once
// String-table look-up: an unknown id gives empty text. The ids of the newer texts are named in
// "res/string_ids.h" (made from res/strings.tsv).
#include <cstddef>

// The text of `id`, or u"" when the table has none.
const char16_t* StringText(int id);

// Loads the text of `id` into `buf` of `cap` characters, cut to fit; an unknown id empties
// the buffer. Returns the characters loaded.
size_t LoadStringTo(int id, char16_t* buf, size_t cap);
