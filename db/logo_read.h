#pragma once
// The one read of table Logo's value, within a bound of memory: its size is asked of the
// library without reading it (length() of a blob takes it from the row's header), and the
// value itself is read only when it is within the bound, in the same statement, so a value
// that grows between the look and the read is not read either. What is over the bound may
// still be looked at by its first bytes, through the library's blob I/O.
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

struct LogoLook {
    bool hasRow = false;
    int64_t size = 0;           // bytes of a blob, characters of a text
    bool whole = false;         // `bytes` holds the whole value
    std::vector<uint8_t> bytes; // the value, or its first bytes, or nothing
};

// Reads the first row's first value into `look`: whole when its size is at most `wholeBytes`,
// otherwise its first `prefixBytes` bytes when that is not 0 and the table allows blob I/O
// (a view does not: then nothing). False with the library's reason on failure.
bool LookAtLogo(sqlite3* db, int64_t wholeBytes, int prefixBytes, LogoLook& look,
                std::u16string& error);
