#include "app/startup/command_line.h"

#include "platform/utf_convert.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr const char* kHelp =
    "Использование: keyvane [--help | --version]\n"
    "Станция проверки карт электронных замков шкафчиков: находит адаптер KX-2207 на\n"
    "последовательном порту, читает карты и записывает состояние шкафчиков в базу данных.\n"
    "\n"
    "  -h, --help     показать эту справку и выйти\n"
    "  --version      показать версию и выйти\n"
    "\n"
    "Переменные окружения:\n"
#ifndef _WIN32
    "  KEYVANE_PORTS        порты для поиска адаптера через «:», в этом порядке, вместо\n"
    "                       портов системы (например /dev/ttyUSB0:/dev/ttyUSB1)\n"
    "  XDG_DATA_HOME        где лежит папка данных Quellmark/Tessary (~/.local/share)\n"
#endif
    "  KEYVANE_TRACE_ALL=1  писать в диагностику каждую строку, повторы тоже\n"
#ifndef _WIN32
    "\n"
    "Диагностика пишется в стандартный поток ошибок.\n"
#else
    "\n"
    "Другие параметры программа пропускает и называет в диагностике (вывод отладки).\n"
#endif
    ;

bool IsHelp(std::string_view w) {
    return w == "--help" || w == "-h";
}
bool IsVersion(std::string_view w) {
    return w == "--version";
}

CommandLine Answer(CommandLine::Action action) {
    CommandLine c;
    c.action = action;
    c.output = action == CommandLine::Version ? "Keyvane " KEYVANE_VERSION "\n" : kHelp;
    return c;
}

CommandLine Console(const std::vector<std::string>& words) {
    if (words.size() == 1 && IsVersion(words[0]))
        return Answer(CommandLine::Version);
    if (words.size() == 1 && IsHelp(words[0]))
        return Answer(CommandLine::Help);
    // One option at most: the first word not understood (or the one after a known option).
    const std::string& bad =
        words.size() > 1 && (IsHelp(words[0]) || IsVersion(words[0])) ? words[1] : words[0];
    CommandLine c;
    c.action = CommandLine::Error;
    c.exitCode = 2;
    c.output = "keyvane: неизвестный параметр «" + bad + "»\nСправка: keyvane --help\n";
    return c;
}

// The help wins over the version wherever they stand: a user who asks for both wants to know
// how to call the program. Any other word is passed over.
CommandLine Desktop(const std::vector<std::string>& words) {
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return IsHelp(w); }))
        return Answer(CommandLine::Help);
    if (std::any_of(words.begin(), words.end(), [](const std::string& w) { return IsVersion(w); }))
        return Answer(CommandLine::Version);
    CommandLine c;
    c.ignored = words;
    return c;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& words, CommandLineStyle style) {
    if (words.empty())
        return {};
    return style == CommandLineStyle::Console ? Console(words) : Desktop(words);
}

std::u16string IgnoredArgumentLine(const std::string& word) {
    return u"Параметр командной строки пропущен: «" + platform::utf::ToUtf16(word) + u"»";
}
