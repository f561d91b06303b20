#pragma once
// Profile (INI) files: read and write one key of one section, as the system's profile functions
// do (named apart from them: on Windows their names are macros).
// Section and key names compare without regard to case (ASCII letters). Lines that are not
// sections or keys, comments among them, are kept as they stand when the file is rewritten.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Whether section, key and value can be written as lines that read back as just that entry.
// Refused: a line break anywhere (it would start lines of its own), ']' in a section, '=' in
// a key, a key of blanks only, and a key whose first non-blank is '[' or ';' (its line would
// read as a section header or a comment). A null key or value (a removal) is writable.
inline bool IsWritableProfileEntry(const char16_t* section, const char16_t* key,
                                   const char16_t* value) {
    auto has = [](const char16_t* s, std::u16string_view chars) {
        return s && std::u16string_view(s).find_first_of(chars) != std::u16string_view::npos;
    };
    if (!section || has(section, u"\r\n]") || has(key, u"\r\n=") || has(value, u"\r\n"))
        return false;
    if (!key)
        return true;
    const std::u16string_view k(key);
    const size_t first = k.find_first_not_of(u" \t");
    return first != std::u16string_view::npos && k[first] != u'[' && k[first] != u';';
}

// Copies the value of `key` in `section` of `file` (UTF-8 with or without its byte-order
// mark, UTF-16 with its mark, or code page 1251 when it is not UTF-8) into `out` of `cap`
// characters, or `defaultValue` (nullptr: empty; trailing blanks dropped) when the file, the
// section or the key is missing. Blanks around the value and one pair of matching quotes are
// dropped. The text is cut to cap - 1 characters and terminated. Returns the characters copied.
size_t ProfileReadString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                         char16_t* out, size_t cap, const char16_t* file);

// Why the profile functions pass over `file`, reading it as an empty file, for the trace: a
// file that is no regular file, far larger than any settings file (over `limitMiB` MiB), or
// that cannot be read (`error`, the system's code). None when they read it or it does not
// exist. On Windows the system reads every file: always None.
struct ProfileRefusal {
    enum Kind { None, NotRegularFile, TooLarge, Unreadable } kind = None;
    int error = 0;
    int limitMiB = 0;
};
ProfileRefusal ProfileFileRefusal(const char16_t* file);

// What the maintainer should know about how `file` is read, for the trace: None for a file
// with its byte-order mark or plain UTF-8; a file without a mark recognised as UTF-16 by its
// zero bytes; zero bytes in a file read as UTF-8 all the same; a file that is not UTF-8 read
// in code page 1251. On Windows always None.
enum class ProfileNote { None, Utf16LeWithoutMark, Utf16BeWithoutMark, ZeroBytesInUtf8, Cp1251 };
ProfileNote ProfileFileNote(const char16_t* file);

// Sets `key` in `section` of `file` to `value`: the file and the section are created when
// missing, an existing key's line is replaced where it stands, a new key goes after the last
// entry of its section. `value` nullptr removes the key; `key` nullptr removes the section.
// The file is replaced whole through a temporary file in the same folder, so a failed write
// never leaves it half written. What IsWritableProfileEntry refuses is refused here, with
// EINVAL. False on failure, the system error code in LastError().
bool ProfileWriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* file);

} // namespace platform
