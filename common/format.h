#pragma once
// printf-style formatting of UTF-16 text into a fixed buffer, as the string table's texts
// need it: %i %d %u %x %X %s and %%, with an optional 0 flag and width ("%02i", "%04X").
// Arguments are typed, so a text without "%i" simply ignores the code handed to it, and a
// missing argument prints nothing. The result is cut to the buffer, never past it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct FormatArg {
    enum Kind { Int, Text16, Text8 } kind;
    long long number = 0;
    std::u16string_view text16;
    std::string_view text8;

    FormatArg(int v) : kind(Int), number(v) {}
    FormatArg(unsigned v) : kind(Int), number(v) {}
    FormatArg(long v) : kind(Int), number(v) {}
    FormatArg(unsigned long v) : kind(Int), number(static_cast<long long>(v)) {}
    FormatArg(long long v) : kind(Int), number(v) {}
    FormatArg(const char16_t* s) : kind(Text16), text16(s ? s : u"") {}
    FormatArg(std::u16string_view s) : kind(Text16), text16(s) {}
    FormatArg(const char* s) : kind(Text8), text8(s ? s : "") {}
};

// Returns the number of characters written (without the terminator).
size_t FormatTextArgs(char16_t* out, size_t cap, std::u16string_view format,
                      std::initializer_list<FormatArg> args);

template <typename... Args>
size_t FormatText(char16_t* out, size_t cap, std::u16string_view format, Args... args) {
    return FormatTextArgs(out, cap, format, {FormatArg(args)...});
}

// `format` filled with `args` in a string sized for the texts in them, so a long path or
// reason is traced and shown whole rather than cut to a fixed buffer.
std::u16string FormatWhole(std::u16string_view format, std::initializer_list<FormatArg> args);
