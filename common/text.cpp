#include "common/text.h"

#include "platform/utf_convert.h"

size_t TextLength(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

size_t CopyText(char16_t* dst, size_t cap, std::u16string_view src) {
    if (!dst || cap == 0)
        return 0;
    size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
    for (size_t i = 0; i < n; ++i)
        dst[i] = src[i];
    dst[n] = 0;
    return n;
}

size_t AppendText(char16_t* dst, size_t cap, std::u16string_view src) {
    if (!dst || cap == 0)
        return 0;
    size_t len = 0;
    while (len < cap - 1 && dst[len])
        ++len;
    return CopyText(dst + len, cap - len, src);
}

std::u16string Utf8ToUtf16(std::string_view s) {
    return platform::utf::ToUtf16(s);
}

size_t EncodeUtf8(std::u16string_view text, char* out, size_t cap) {
    return platform::utf::ToUtf8(text, out, cap).written;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    return platform::utf::ToUtf8(s);
}
