#pragma once
// UTF-16 text helpers of the core: fixed buffers with the station's lengths, cut, never overrun.
#include <cstddef>
#include <string>
#include <string_view>

// Length of a terminated UTF-16 text.
size_t TextLength(const char16_t* text);

// Copies `src` into `dst` of `cap` characters (terminator included), cutting it to cap - 1.
// Returns the characters copied.
size_t CopyText(char16_t* dst, size_t cap, std::u16string_view src);

// Appends `src` to the terminated text in `dst`, cutting at cap - 1.
size_t AppendText(char16_t* dst, size_t cap, std::u16string_view src);

// Malformed input becomes U+FFFD (platform/utf_convert.h has the other policies).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Encodes into a fixed buffer without allocating; a text too long is cut at a whole
// character. Returns the bytes written.
size_t EncodeUtf8(std::u16string_view utf16, char* out, size_t cap);
