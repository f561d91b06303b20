// mklockerdb: writes the demo locker database or a large one, or lists a database's lockers.
#include "common/text.h"
#include "db/locker_words.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr char kUsage[] = "usage: mklockerdb --demo PATH [--force]\n"
                          "       mklockerdb --lockers N --sheets S PATH [--force]\n"
                          "       mklockerdb --dump PATH\n"
                          "       mklockerdb --list PATH\n"
                          "       mklockerdb --help | --version\n";

// A wrong command line: the usage on standard error, status 2.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Asked for: standard output, status 0.
int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\nWrites a locker database as the management program creates it, or lists one.\n"
               "  --demo PATH                the demo database: sheets, lockers, keys, a logo\n"
               "  --lockers N --sheets S     N lockers on S sheets, for measurements\n"
               "  --dump PATH                the lockers of PATH, one a line\n"
               "  --list PATH                the same as a table with headings, the states\n"
               "                             and batteries named as the station names them\n"
               "  --force                    replace a file that exists\n"
               "  --help                     this text\n"
               "  --version                  the version\n",
               stdout);
    return 0;
}

// The characters of a UTF-8 text, for columns that line up on a terminal.
size_t Width(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The rows of DumpBoxes ("N\tcaption\tstatus\tflags") as a table a person reads: headed
// columns, each state and battery in the station's own words.
std::string LockerTable(const std::string& rows) {
    std::vector<std::vector<std::string>> table = {{"Номер", "Подпись", "Состояние", "Батарея"}};
    std::istringstream in(rows);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() != 4)
            continue;
        const int status = std::atoi(f[2].c_str());
        const long long flags = std::atoll(f[3].c_str());
        table.push_back({f[0], f[1], Utf16ToUtf8(LockerStatusName(status)) + " (" + f[2] + ")",
                         Utf16ToUtf8(LockerBatteryName(flags))});
    }
    std::vector<size_t> widths(4, 0);
    for (const auto& row : table)
        for (size_t c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    std::string out;
    for (const auto& row : table) {
        for (size_t c = 0; c < 4; ++c) {
            out += row[c];
            if (c + 1 < 4)
                out += std::string(widths[c] - Width(row[c]) + 2, ' ');
        }
        out += '\n';
    }
    return out;
}

bool ParseCount(const char* text, int& value) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // The whole text must be a number from 0 to 10000000: "12x" stops at the x and is refused, as
    // is an empty text. strtol clamps an overflowing number to the limits of long, which the range
    // test also refuses. value is untouched on failure.
    if (!*text || *end || v < 0 || v > 10000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// An existing file is kept unless --force; with it the file is replaced.
bool Prepare(const std::string& path, bool force) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    if (!force) {
        std::fprintf(stderr, "Файл %s уже существует (--force, чтобы перезаписать).\n",
                     path.c_str());
        return false;
    }
    // Removed rather than opened again, because LockerDbMaker::Create keeps tables that exist,
    // rows included.
    if (!std::filesystem::remove(path, ec)) {
        std::fprintf(stderr, "Не удалось удалить %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string path, mode;
    int lockers = -1, sheets = -1;
    bool force = false;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return Help();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mklockerdb %s\n", KEYVANE_VERSION);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--force")
            force = true;
        else if ((arg == "--demo" || arg == "--dump" || arg == "--list") && mode.empty())
            mode = arg;
        else if (arg == "--lockers" && i + 1 < argc && mode.empty()) {
            mode = arg;
            if (!ParseCount(argv[++i], lockers))
                return Usage();
        } else if (arg == "--sheets" && i + 1 < argc) {
            if (!ParseCount(argv[++i], sheets))
                return Usage();
        } else if (!arg.empty() && arg[0] != '-' && path.empty())
            path = arg;
        else
            return Usage();
    }
    if (path.empty() || mode.empty())
        return Usage();

    std::string error;
    if (mode == "--dump" || mode == "--list") {
        std::string rows;
        if (!std::filesystem::exists(path)) {
            std::fprintf(stderr, "Файл %s не найден.\n", path.c_str());
            return 1;
        }
        if (!lockerdb::DumpBoxes(path, rows, error)) {
            std::fprintf(stderr, "Ошибка чтения %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        std::fputs(mode == "--list" ? LockerTable(rows).c_str() : rows.c_str(), stdout);
        return 0;
    }
    if (mode == "--lockers" && sheets < 1)
        return Usage();
    if (!Prepare(path, force))
        return 1;
    bool ok = mode == "--demo" ? lockerdb::WriteDemoDatabase(path, error)
                               : lockerdb::WriteLargeDatabase(path, lockers, sheets, error);
    if (!ok) {
        std::fprintf(stderr, "Ошибка создания %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
