#include "platform/posix/profile_text.h"

#include "platform/posix/utf8_text.h"

#include <algorithm>
#include <iterator>

namespace platform::posix {

namespace {
constexpr std::string_view kMarkLe = "\xFF\xFE";
constexpr std::string_view kMarkBe = "\xFE\xFF";

// The characters of bytes 0x80 to 0xFF in code page 1251. The one byte the code page leaves
// unassigned, 0x98, stands for U+0098 as Windows reads it, so a rewrite gives the byte back.
constexpr char16_t kCp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Whether `bytes` is UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF); a
// sequence that the end of `bytes` cuts off counts as valid, since a sample may end in it.
bool IsUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= bytes.size())
                return true;
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

char16_t Unit(unsigned char first, unsigned char second, bool littleEndian) {
    return littleEndian ? static_cast<char16_t>(first | (second << 8))
                        : static_cast<char16_t>((first << 8) | second);
}
} // namespace

ProfileEncoding DetectProfileEncoding(std::string_view bytes, bool* marked) {
    if (marked)
        *marked = true;
    if (bytes.substr(0, 2) == kMarkLe)
        return ProfileEncoding::Utf16Le;
    if (bytes.substr(0, 2) == kMarkBe)
        return ProfileEncoding::Utf16Be;
    if (marked)
        *marked = false;
    // Zero bytes by their place in the unit, over the first few KiB.
    const size_t n = std::min<size_t>(bytes.size(), 4096) & ~size_t{1};
    size_t zeroLow = 0, zeroHigh = 0; // zero at even offsets, at odd offsets
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] == 0)
            ++(i % 2 == 0 ? zeroLow : zeroHigh);
    const size_t units = n / 2;
    if (units > 0 && zeroHigh * 4 >= units && zeroLow * 8 <= zeroHigh)
        return ProfileEncoding::Utf16Le;
    if (units > 0 && zeroLow * 4 >= units && zeroHigh * 8 <= zeroLow)
        return ProfileEncoding::Utf16Be;
    const std::string_view sample = bytes.substr(0, kEncodingSample);
    if (sample.find('\0') == std::string_view::npos && !IsUtf8(sample))
        return ProfileEncoding::Cp1251;
    return ProfileEncoding::Utf8;
}

std::string Cp1251ToUtf8(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        units.push_back(b < 0x80 ? char16_t(b) : kCp1251High[b - 0x80]);
    }
    return ToUtf8(units);
}

std::string ProfileLineReader::TakeLine() {
    std::string out;
    if (m_encoding == ProfileEncoding::Utf8) {
        out.swap(m_bytes);
    } else if (m_encoding == ProfileEncoding::Cp1251) {
        out = Cp1251ToUtf8(m_bytes);
        m_bytes.clear();
    } else {
        out = ToUtf8(m_units);
        m_units.clear();
    }
    // The line end's own carriage return, as the document drops it.
    if (!out.empty() && out.back() == '\r')
        out.pop_back();
    return out;
}

std::string DecodeProfileText(std::string_view bytes, ProfileEncoding encoding) {
    if (encoding == ProfileEncoding::Utf8)
        return std::string(bytes);
    if (encoding == ProfileEncoding::Cp1251)
        return Cp1251ToUtf8(bytes);
    const bool le = encoding == ProfileEncoding::Utf16Le;
    bytes.remove_prefix(bytes.substr(0, 2) == (le ? kMarkLe : kMarkBe) ? 2 : 0);
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(Unit(static_cast<unsigned char>(bytes[i]),
                             static_cast<unsigned char>(bytes[i + 1]), le));
    if (bytes.size() % 2 != 0)
        units.push_back(u'\uFFFD'); // half a character: the file was cut
    return ToUtf8(units);
}

std::string EncodeProfileText(std::string_view utf8, ProfileEncoding encoding) {
    if (encoding == ProfileEncoding::Utf8)
        return std::string(utf8);
    if (encoding == ProfileEncoding::Cp1251) {
        // A character the code page lacks becomes '?', as the Windows profile functions
        // write it there.
        std::string out;
        for (char16_t u : FromUtf8(utf8)) {
            if (u < 0x80) {
                out.push_back(static_cast<char>(u));
                continue;
            }
            const char16_t* end = std::end(kCp1251High);
            const char16_t* at = u == 0xFFFD ? end : std::find(std::begin(kCp1251High), end, u);
            out.push_back(at == end ? '?' : static_cast<char>(0x80 + (at - kCp1251High)));
        }
        return out;
    }
    const bool le = encoding == ProfileEncoding::Utf16Le;
    const std::u16string units = FromUtf8(utf8);
    std::string out(le ? kMarkLe : kMarkBe);
    out.reserve(2 + 2 * units.size());
    for (char16_t u : units) {
        const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
        out.push_back(le ? low : high);
        out.push_back(le ? high : low);
    }
    return out;
}

} // namespace platform::posix
