#include "platform/serial_list.h"

#include "platform/posix/path_text.h"
#include "platform/posix/tty_class.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The canonical path of a device, to tell a by-id link and its target apart from two ports.
std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf))
        return buf;
    return path;
}

// Directory entries (no . and ..), sorted by name; the error code, 0 or ENOENT (absent dir).
int Entries(const char* dir, std::vector<std::string>& names) {
    DIR* d = opendir(dir);
    if (!d)
        return errno;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return 0;
}

// Linux numbers ttyS10 after ttyS9: order by prefix, then by number.
bool DeviceOrder(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')
            --i;
        long n = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
        return std::pair<std::string, long>(s.substr(0, i), n);
    };
    return split(a) < split(b);
}

} // namespace

SerialListResult ListSerialPorts(std::vector<std::u16string>& ports) {
    SerialListResult result;
    if (const char* env = std::getenv("KEYVANE_PORTS")) {
        std::string_view list(env);
        while (!list.empty()) {
            size_t colon = list.find(':');
            std::string_view item = list.substr(0, colon);
            if (!item.empty())
                ports.push_back(PathFromUtf8(item));
            if (colon == std::string_view::npos)
                break;
            list.remove_prefix(colon + 1);
        }
        return result;
    }

    std::vector<std::string> seen; // canonical paths already listed
    std::vector<std::string> byId;
    int rc = Entries("/dev/serial/by-id", byId);
    if (rc != 0 && rc != ENOENT) {
        result.code = rc;
        result.failedPath = "/dev/serial/by-id";
        return result;
    }
    for (const std::string& name : byId) {
        std::string path = "/dev/serial/by-id/" + name;
        std::string target = Canonical(path);
        if (std::find(seen.begin(), seen.end(), target) != seen.end())
            continue;
        seen.push_back(target);
        ports.push_back(PathFromUtf8(path));
    }

    std::vector<std::string> devices;
    rc = Entries("/sys/class/tty", devices);
    if (rc != 0) {
        if (rc == ENOENT)
            return result; // no tty class at all: no ports
        result.code = rc;
        result.failedPath = "/sys/class/tty";
        return result;
    }
    std::vector<std::string> picked;
    for (const std::string& name : devices) {
        if (posix::IsRealSerialPort("/sys/class/tty", name))
            picked.push_back(name);
    }
    std::sort(picked.begin(), picked.end(), DeviceOrder);
    for (const std::string& name : picked) {
        std::string path = "/dev/" + name;
        std::string target = Canonical(path);
        if (std::find(seen.begin(), seen.end(), target) != seen.end())
            continue;
        seen.push_back(target);
        ports.push_back(PathFromUtf8(path));
    }
    return result;
}

} // namespace platform
