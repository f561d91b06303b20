#include "platform/posix/ini_document.h"

namespace platform::posix {

namespace {
std::string_view Trim(std::string_view s) {
    // A stray carriage return counts as a blank, so that a key line reads the same in either
    // kind of file.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The section name of a header line "[name]", or nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    size_t close = line.find(']');
    return Trim(line.substr(0, close));
}

struct KeyLine {
    std::string_view key, value;
};

// A key line "key=value"; comments (';') and lines without '=' are not keys.
std::optional<KeyLine> ParseKey(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty())
        return std::nullopt;
    return KeyLine{key, Trim(line.substr(eq + 1))};
}
} // namespace

IniDocument::IniDocument(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        m_bom = true;
        text.remove_prefix(3);
    }
    size_t first = text.find('\n');
    if (first != std::string_view::npos && first > 0 && text[first - 1] == '\r')
        m_eol = "\r\n";
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Only the line end's own carriage return goes; the lines are written back with it.
        if (m_eol.size() == 2 && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
}

// Names are looked up and written without blanks around them, as they are read from lines.
std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    section = Trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = HeaderName(m_lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        size_t end = i + 1;
        while (end < m_lines.size() && !HeaderName(m_lines[end]))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(const Range& range, std::string_view key) const {
    key = Trim(key);
    for (size_t i = range.header + 1; i < range.end; ++i) {
        auto kl = ParseKey(m_lines[i]);
        if (kl && SameName(kl->key, key))
            return i;
    }
    return std::nullopt;
}

IniLookup::IniLookup(std::string_view section, std::string_view key)
    : m_section(Trim(section)), m_key(Trim(key)) {}

void IniLookup::Line(std::string_view line) {
    if (m_done)
        return;
    if (m_first && line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    m_first = false;
    if (auto name = HeaderName(line)) {
        if (m_inSection) {
            m_done = true; // only the first section of the name is looked at
            return;
        }
        m_inSection = SameName(*name, m_section);
        return;
    }
    if (!m_inSection)
        return;
    auto kl = ParseKey(line);
    if (!kl || !SameName(kl->key, m_key))
        return;
    std::string_view value = kl->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    m_value = std::string(value);
    m_done = true;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    auto range = FindSection(section);
    if (!range)
        return std::nullopt;
    auto at = FindKey(*range, key);
    if (!at)
        return std::nullopt;
    std::string_view value = ParseKey(m_lines[*at])->value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(Trim(key)) + "=" + std::string(value);
    auto range = FindSection(section);
    if (!range) {
        m_lines.push_back("[" + std::string(Trim(section)) + "]");
        m_lines.push_back(std::move(line));
        return;
    }
    if (auto at = FindKey(*range, key)) {
        // The file's own spelling of the key stays.
        m_lines[*at] = std::string(ParseKey(m_lines[*at])->key) + "=" + std::string(value);
        return;
    }
    // After the section's last key, so that comments and blank lines that lead into the next
    // section stay in front of it.
    size_t after = range->header;
    for (size_t i = range->header + 1; i < range->end; ++i)
        if (ParseKey(m_lines[i]))
            after = i;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(line));
}

// Every copy goes: with a duplicate left behind, the key or section would still be read.
void IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    auto range = FindSection(section);
    while (range) {
        auto at = FindKey(*range, key);
        if (!at)
            break;
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*at));
        --range->end;
    }
}

void IniDocument::RemoveSection(std::string_view section) {
    while (auto range = FindSection(section))
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(range->end));
}

std::string IniDocument::Text() const {
    std::string out = m_bom ? "\xEF\xBB\xBF" : "";
    for (const std::string& line : m_lines) {
        out += line;
        out += m_eol;
    }
    return out;
}

} // namespace platform::posix
