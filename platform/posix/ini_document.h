#pragma once
// The text of an INI file as lines, with look-up and change of one key. Only section headers
// and key lines are interpreted; every other line (comments, blank lines, text before the first
// section) is kept as it stands. Names compare without regard to ASCII case; where a section
// or key appears twice, the first one counts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

class IniDocument {
public:
    // UTF-8 text, with or without a byte-order mark, LF or CRLF line ends (kept on output).
    explicit IniDocument(std::string_view text);

    // The value with blanks around it and one pair of matching quotes removed.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

    std::string Text() const;

private:
    struct Range {
        size_t header; // index of the section's header line
        size_t end;    // one past its last line
    };
    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<size_t> FindKey(const Range& range, std::string_view key) const;

    std::vector<std::string> m_lines; // without their line ends
    std::string m_eol = "\n";
    bool m_bom = false;
};

// The look-up of IniDocument::Get made while the text goes past one line at a time, so that a
// file of any length is read in the memory of one line: the first section of that name, the
// first key of that name in it, the value with blanks and one pair of quotes removed.
class IniLookup {
public:
    IniLookup(std::string_view section, std::string_view key);
    // One line without its line end (a UTF-8 byte-order mark only on the first).
    void Line(std::string_view line);
    // Nothing later can change the answer: the key was found, or its section has ended.
    bool Done() const { return m_done; }
    const std::optional<std::string>& Value() const { return m_value; }

private:
    std::string m_section, m_key;
    bool m_first = true;
    bool m_inSection = false;
    bool m_done = false;
    std::optional<std::string> m_value;
};

} // namespace platform::posix
