#include "platform/app_data.h"

#include "platform/files.h"
#include "platform/posix/utf8_text.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // No usable HOME (a service, a stripped environment): the account's home folder.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as the base
// directory rules say), otherwise ~/.local/share.
std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    std::string home = HomeFolder();
    if (home.empty())
        return {};
    if (home.back() != '/')
        home += '/';
    return home + ".local/share";
}
} // namespace

bool GetCommonAppDataFolder(char16_t* out, size_t cap) {
    if (!out || cap == 0)
        return false;
    out[0] = 0;
    std::string path = DataHome();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::u16string wide = posix::FromUtf8(path);
    if (wide.empty() || wide.size() > cap - 1)
        return false;
    if (CreateFolderTree(wide.c_str()) != 0 || !IsFolder(wide.c_str()))
        return false;
    wide.copy(out, wide.size());
    out[wide.size()] = 0;
    return true;
}

} // namespace platform
