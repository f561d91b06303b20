#pragma once
// The one UTF-8 <-> UTF-16 converter, with what happens to malformed input as a parameter.
// Header-only and free of the operating system, so that every layer can use it, the
// platform layer included.
//
// Malformed UTF-8 is found by the ranges of well-formed sequences (overlong forms, encoded
// surrogates, values past U+10FFFF and truncated sequences are all malformed) and is taken
// one maximal part at a time: the longest start of a well-formed sequence, or one byte.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf {

enum class OnError {
    // Each malformed part becomes one U+FFFD (a lone surrogate of UTF-16 too). For texts.
    Replace,
    // The conversion ends before the first malformed part and reports it.
    Stop,
    // For paths the system hands over as bytes, which need not be UTF-8 and must reach the
    // system again byte for byte: each byte of a malformed part becomes the lone low
    // surrogate U+DC80..U+DCFF (0x80..0xFF) and goes back to that byte. No well-formed text
    // decodes to a lone surrogate, so the round trip bytes -> UTF-16 -> bytes is exact for
    // every byte string, and the text of a path that is UTF-8 stays as it is. A lone
    // surrogate that stands for no byte stops the conversion: it has no byte form.
    KeepBytes,
};

struct Converted {
    size_t read = 0;    // input units taken
    size_t written = 0; // output units written
    bool ok = true;     // false: ended before malformed input (Stop, KeepBytes)
    bool full = false;  // true: ended before a character that did not fit
};

namespace detail {

constexpr char32_t kReplacement = 0xFFFD;

// One UTF-8 sequence at `p` (n > 0 bytes): its value and length, or length of the malformed
// part with ok false.
struct Sequence {
    char32_t value;
    size_t length;
    bool ok;
};

constexpr Sequence DecodeOne(const unsigned char* p, size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80)
        return {b, 1, true};
    size_t need;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, value = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0; // below: overlong
        else if (b == 0xED)
            high = 0x9F; // above: a surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, value = b & 0x07;
        if (b == 0xF0)
            low = 0x90; // below: overlong
        else if (b == 0xF4)
            high = 0x8F; // above: past U+10FFFF
    } else {
        return {0, 1, false}; // a continuation byte, C0, C1 or F5..FF
    }
    for (size_t k = 1; k <= need; ++k) {
        if (k >= n)
            return {0, k, false}; // truncated
        const unsigned char c = p[k];
        if (c < low || c > high)
            return {0, k, false};
        low = 0x80, high = 0xBF;
        value = (value << 6) | (c & 0x3F);
    }
    return {value, need + 1, true};
}

constexpr size_t EncodeOne(char32_t cp, char* b) {
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | (cp >> 6));
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (cp >> 12));
        b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

constexpr bool IsHigh(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLow(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace detail

// UTF-16 -> UTF-8 into out[0..cap): whole characters only, no terminator added.
inline Converted ToUtf8(std::u16string_view in, char* out, size_t cap,
                        OnError policy = OnError::Replace) {
    Converted r;
    while (r.read < in.size()) {
        char32_t u = in[r.read];
        size_t units = 1;
        char b[4] = {};
        size_t length = 0;
        if (detail::IsHigh(u) && r.read + 1 < in.size() && detail::IsLow(in[r.read + 1])) {
            u = 0x10000 + ((u - 0xD800) << 10) + (in[r.read + 1] - 0xDC00);
            units = 2;
            length = detail::EncodeOne(u, b);
        } else if (detail::IsHigh(u) || detail::IsLow(u)) {
            if (policy == OnError::KeepBytes && u >= 0xDC80 && u <= 0xDCFF) {
                b[0] = static_cast<char>(u - 0xDC00);
                length = 1;
            } else if (policy == OnError::Replace) {
                length = detail::EncodeOne(detail::kReplacement, b);
            } else {
                r.ok = false;
                return r;
            }
        } else {
            length = detail::EncodeOne(u, b);
        }
        if (cap - r.written < length) {
            r.full = true;
            return r;
        }
        for (size_t k = 0; k < length; ++k)
            out[r.written++] = b[k];
        r.read += units;
    }
    return r;
}

// UTF-8 -> UTF-16 into out[0..cap): whole characters only, no terminator added.
inline Converted ToUtf16(std::string_view in, char16_t* out, size_t cap,
                         OnError policy = OnError::Replace) {
    Converted r;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    while (r.read < in.size()) {
        const detail::Sequence s = detail::DecodeOne(bytes + r.read, in.size() - r.read);
        char16_t units[4] = {};
        size_t count = 0;
        if (s.ok && s.value >= 0x10000) {
            units[0] = static_cast<char16_t>(0xD800 + ((s.value - 0x10000) >> 10));
            units[1] = static_cast<char16_t>(0xDC00 + ((s.value - 0x10000) & 0x3FF));
            count = 2;
        } else if (s.ok) {
            units[0] = static_cast<char16_t>(s.value);
            count = 1;
        } else if (policy == OnError::Replace) {
            units[0] = static_cast<char16_t>(detail::kReplacement);
            count = 1;
        } else if (policy == OnError::KeepBytes) {
            for (size_t k = 0; k < s.length; ++k) // a malformed part never holds ASCII
                units[count++] = static_cast<char16_t>(0xDC00 + bytes[r.read + k]);
        } else {
            r.ok = false;
            return r;
        }
        if (cap - r.written < count) {
            r.full = true;
            return r;
        }
        for (size_t k = 0; k < count; ++k)
            out[r.written++] = units[k];
        r.read += s.length;
    }
    return r;
}

// Whole texts. With Stop or KeepBytes, malformed input ends the text there and clears *ok.
inline std::string ToUtf8(std::u16string_view in, OnError policy = OnError::Replace,
                          bool* ok = nullptr) {
    std::string out(in.size() * 3, '\0'); // a unit never takes more than three bytes
    const Converted r = ToUtf8(in, out.data(), out.size(), policy);
    out.resize(r.written);
    if (ok)
        *ok = r.ok;
    return out;
}

inline std::u16string ToUtf16(std::string_view in, OnError policy = OnError::Replace,
                              bool* ok = nullptr) {
    std::u16string out(in.size(), u'\0'); // a byte never gives more than one unit
    const Converted r = ToUtf16(in, out.data(), out.size(), policy);
    out.resize(r.written);
    if (ok)
        *ok = r.ok;
    return out;
}

} // namespace platform::utf
