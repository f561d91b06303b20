#pragma once
// The program's string table: id -> Russian text, as the station shows or traces it. Made from
// res/strings.tsv; the named ids are in "res/string_ids.h".

struct StringEntry {
    int id;
    const char16_t* text;
};

extern const StringEntry kStringTable[];
extern const int kStringTableSize;

// The text of `id`, or nullptr when the table has none. The core reads texts through
// StringText (common/strings.h), the widgets through UiText (res/ui/ui_text.h).
const char16_t* FindStringEntry(int id);
