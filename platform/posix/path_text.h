#pragma once
// Device paths between the core's UTF-16 and the file system's UTF-8, without the common
// layer (the platform sits below it). Fixed buffers: the working path allocates nothing.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// UTF-16 -> UTF-8 into `out` of `cap` bytes; false when it does not fit (nothing is cut).
inline bool PathToUtf8(const char16_t* in, char* out, size_t cap) {
    size_t n = 0;
    auto put = [&](unsigned c) {
        if (n + 1 >= cap)
            return false;
        out[n++] = static_cast<char>(c);
        return true;
    };
    for (size_t i = 0; in && in[i]; ++i) {
        unsigned c = in[i];
        if (c >= 0xD800 && c < 0xDC00 && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        bool ok = true;
        if (c < 0x80) {
            ok = put(c);
        } else if (c < 0x800) {
            ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        } else {
            ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) &&
                 put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
        }
        if (!ok)
            return false;
    }
    if (cap == 0)
        return false;
    out[n] = 0;
    return true;
}

// UTF-8 -> UTF-16; bytes that are not valid UTF-8 are taken one by one as Latin-1.
inline std::u16string PathFromUtf8(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        unsigned c = b;
        size_t len = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < s.size())
            c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F), len = 2;
        else if (b >= 0xE0 && b < 0xF0 && i + 2 < s.size())
            c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), len = 3;
        else if (b >= 0xF0 && i + 3 < s.size())
            c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                (s[i + 3] & 0x3F),
            len = 4;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

} // namespace platform
