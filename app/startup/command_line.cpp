#include "app/startup/command_line.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "res/string_ids.h"

#include <algorithm>
#include <string_view>

namespace {

// The help: the lines of this system's environment only where it reads them.
std::string HelpText() {
    std::u16string help = StringText(IDS_HELP_USAGE);
#ifndef _WIN32
    help += StringText(IDS_HELP_PORTS);
#endif
    help += StringText(IDS_HELP_TRACE_ALL);
#ifndef _WIN32
    help += StringText(IDS_HELP_STDERR);
#endif
    help += StringText(IDS_HELP_OTHER_WORDS);
    return Utf16ToUtf8(help);
}

// A text of the table with one "%s" filled by `word`, the word whole however long it is.
std::u16string WithWord(int id, const std::string& word) {
    const char16_t* format = StringText(id);
    std::u16string text(TextLength(format) + word.size() + 1, u'\0');
    text.resize(FormatText(text.data(), text.size(), format, word.c_str()));
    return text;
}

bool IsHelp(std::string_view w) {
    return w == "--help" || w == "-h";
}
bool IsVersion(std::string_view w) {
    return w == "--version";
}

CommandLine Answer(CommandLine::Action action) {
    CommandLine c;
    c.action = action;
    c.output = action == CommandLine::Version ? "Keyvane " KEYVANE_VERSION "\n" : HelpText();
    return c;
}

// The help wins over the version wherever they stand: a user who asks for both wants to know
// how to call the program. Any other word is passed over: a session manager's restore
// ("-session <id>") or a launcher's empty word must not leave the desk without its station.
CommandLine Parse(const std::vector<std::string>& words) {
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return IsHelp(w); }))
        return Answer(CommandLine::Help);
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return IsVersion(w); }))
        return Answer(CommandLine::Version);
    CommandLine c;
    c.ignored = words;
    return c;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
    return Parse(words);
}

std::u16string IgnoredArgumentLine(const std::string& word) {
    return WithWord(IDS_ARGUMENT_PASSED_OVER, word);
}
