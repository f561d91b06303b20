#include "app/startup/command_line.h"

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
#endif
    ;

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
        c.output = kHelp;
        return c;
    }
    // One option at most: the first word not understood (or the one after a known option).
    const char* bad = Known(first) && argv[2] ? argv[2] : argv[1];
    c.action = CommandLine::Error;
    c.exitCode = 2;
    c.output = "keyvane: неизвестный параметр «" + std::string(bad ? bad : "") +
               "»\nСправка: keyvane --help\n";
    return c;
}
