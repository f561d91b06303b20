#pragma once
// Profile (INI) files: read and write one key of one section, as the system's profile functions
// do (named apart from them: on Windows their names are macros).
// Section and key names compare without regard to case (ASCII letters). Lines that are not
// sections or keys, comments among them, are kept as they stand when the file is rewritten.
#include <cstddef>

namespace platform {

// Copies the value of `key` in `section` of `file` into `out` of `cap` characters, or
// `defaultValue` (nullptr: empty; trailing blanks dropped) when the file, the section or the
// key is missing. Blanks around the value and one pair of matching quotes are dropped. The
// text is cut to cap - 1 characters and terminated. Returns the characters copied.
size_t ProfileReadString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                         char16_t* out, size_t cap, const char16_t* file);

// Sets `key` in `section` of `file` to `value`: the file and the section are created when
// missing, an existing key's line is replaced where it stands, a new key goes after the last
// entry of its section. `value` nullptr removes the key; `key` nullptr removes the section.
// The file is replaced whole through a temporary file in the same folder, so a failed write
// never leaves it half written. A name with a line break, '=' in a key, ']' in a section, or a
// value with a line break is refused. False on failure, the system error code in LastError().
bool ProfileWriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* file);

} // namespace platform
