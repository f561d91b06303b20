#include "app/startup/command_line.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "res/string_ids.h"

#include <cstring>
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
    return Utf16ToUtf8(help);
}

// The error for an option not understood, the option whole however long it is.
std::string UnknownOptionText(const char* option) {
    const char16_t* format = StringText(IDS_HELP_UNKNOWN_OPTION);
    std::u16string text(TextLength(format) + std::strlen(option) + 1, u'\0');
    text.resize(FormatText(text.data(), text.size(), format, option));
    return Utf16ToUtf8(text);
}

bool Known(std::string_view arg) {
    return arg == "--version" || arg == "--help" || arg == "-h";
}

} // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    if (argc <= 1)
        return c;
    const std::string_view first = argv[1] ? argv[1] : "";
    if (argc == 2 && first == "--version") {
        c.action = CommandLine::Version;
        c.output = "Keyvane " KEYVANE_VERSION "\n";
        return c;
    }
    if (argc == 2 && Known(first)) {
        c.action = CommandLine::Help;
        c.output = HelpText();
        return c;
    }
    // One option at most: the first word not understood (or the one after a known option).
    const char* bad = Known(first) && argv[2] ? argv[2] : argv[1];
    c.action = CommandLine::Error;
    c.exitCode = 2;
    c.output = UnknownOptionText(bad ? bad : "");
    return c;
}
