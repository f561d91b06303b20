#include "platform/posix/profile_text.h"

#include "platform/posix/utf8_text.h"

#include <algorithm>

namespace platform::posix {

namespace {
constexpr std::string_view kMarkLe = "\xFF\xFE";
constexpr std::string_view kMarkBe = "\xFE\xFF";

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
    return ProfileEncoding::Utf8;
}

std::string ProfileLineReader::TakeLine() {
    std::string out;
    if (m_encoding == ProfileEncoding::Utf8) {
        out.swap(m_bytes);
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
