#pragma once
// The program's string table: id -> Russian text, as the station shows or traces it.

struct StringEntry {
    int id;
    const char16_t* text;
};

extern const StringEntry kStringTable[];
extern const int kStringTableSize;
