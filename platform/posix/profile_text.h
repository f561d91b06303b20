#pragma once
// The bytes of a profile file as the UTF-8 text the INI document works on, and back. A file
// that starts with a UTF-16 byte-order mark (as the Windows profile functions read and the
// Windows build writes it) is UTF-16 in that byte order; a file that is valid UTF-8 is UTF-8,
// with or without its mark (the document keeps a UTF-8 mark itself); any other is the
// Cyrillic code page 1251 of a file copied from a Windows desk, as the Windows profile
// functions read it there. A rewrite keeps the encoding.
#include <string>
#include <string_view>

namespace platform::posix {

enum class ProfileEncoding { Utf8, Utf16Le, Utf16Be, Cp1251 };

// The longest start of a file the encoding is told from: a settings file's text lies there.
constexpr size_t kEncodingSample = 65536;

// From the first bytes of the file (a few KiB are enough). A UTF-16 file without its mark is
// told by its zero bytes: the text of a settings file is mostly ASCII, whose UTF-16 units have
// a zero high byte, while UTF-8 text has no zero byte at all. `marked` says whether the
// encoding came from a mark. Not valid UTF-8 (a sequence cut at the sample's end aside) and
// without zero bytes: code page 1251.
ProfileEncoding DetectProfileEncoding(std::string_view bytes, bool* marked = nullptr);
// Code page 1251 as UTF-8; the one byte without a character there (0x98) becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view bytes);
// Malformed UTF-16 (a lone surrogate, an odd last byte) becomes U+FFFD.
std::string DecodeProfileText(std::string_view bytes, ProfileEncoding encoding);
std::string EncodeProfileText(std::string_view utf8, ProfileEncoding encoding);

// Cuts a file's bytes into lines as they are read, in its encoding, and hands each line as
// UTF-8 to `line`; a line longer than kMaxLine characters is cut there, so memory stays that
// of one line whatever the file holds. The bound is far above the longest path of the system:
// a value cut here is still too long for a path, and is refused as such, never taken for
// some shorter path.
class ProfileLineReader {
public:
    static constexpr size_t kMaxLine = 16384;

    explicit ProfileLineReader(ProfileEncoding encoding) : m_encoding(encoding) {}
    // The next bytes of the file; false once `line` has said it wants no more.
    template <class F> bool Feed(std::string_view bytes, F&& line);
    // The end of the file: the last line, when it has no line end.
    template <class F> void End(F&& line);

private:
    std::string TakeLine();

    ProfileEncoding m_encoding;
    bool m_markChecked = false;
    int m_odd = -1;         // the first byte of a UTF-16 unit that is still cut off
    std::string m_bytes;    // UTF-8: the line so far
    std::u16string m_units; // UTF-16: the line so far
};

template <class F> bool ProfileLineReader::Feed(std::string_view bytes, F&& line) {
    if (m_encoding == ProfileEncoding::Utf8 || m_encoding == ProfileEncoding::Cp1251) {
        for (char c : bytes) {
            if (c == '\n') {
                std::string text = TakeLine();
                if (!line(std::string_view(text)))
                    return false;
            } else if (m_bytes.size() < kMaxLine) {
                m_bytes.push_back(c);
            }
        }
        return true;
    }
    const bool le = m_encoding == ProfileEncoding::Utf16Le;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (m_odd < 0) {
            m_odd = b;
            continue;
        }
        const char16_t u =
            le ? static_cast<char16_t>(m_odd | (b << 8)) : static_cast<char16_t>((m_odd << 8) | b);
        m_odd = -1;
        if (!m_markChecked) {
            m_markChecked = true;
            if (u == 0xFEFF)
                continue;
        }
        if (u == u'\n') {
            std::string text = TakeLine();
            if (!line(std::string_view(text)))
                return false;
        } else if (m_units.size() < kMaxLine) {
            m_units.push_back(u);
        }
    }
    return true;
}

template <class F> void ProfileLineReader::End(F&& line) {
    if (m_odd >= 0 && m_units.size() < kMaxLine)
        m_units.push_back(u'\uFFFD'); // half a character: the file was cut
    m_odd = -1;
    if (!m_bytes.empty() || !m_units.empty()) {
        std::string text = TakeLine();
        line(std::string_view(text));
    }
}

} // namespace platform::posix
