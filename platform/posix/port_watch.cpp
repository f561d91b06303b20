#include "platform/port_watch.h"

#include "platform/posix/path_text.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {
// Only entries made: a change of mode or times would also come from the station's own opens
// and the console's writes. A node made before udev gave it its group is tried again by the
// caller for a while instead.
constexpr uint32_t kChanges = IN_CREATE | IN_MOVED_TO;

std::string FolderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}
} // namespace

PortWatch::PortWatch() {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return; // no watch: the caller still compares the list every period
    m_fd = fd;
    if (const char* env = std::getenv("KEYVANE_PORTS")) {
        std::string_view list(env);
        while (!list.empty()) {
            const size_t colon = list.find(':');
            const std::string_view item = list.substr(0, colon);
            if (!item.empty())
                WatchFolder(FolderOf(item));
            if (colon == std::string_view::npos)
                break;
            list.remove_prefix(colon + 1);
        }
        return;
    }
    WatchFolder("/dev");
    WatchFolder("/dev/serial");
    WatchFolder("/dev/serial/by-id");
}

PortWatch::~PortWatch() {
    if (m_fd >= 0)
        close(static_cast<int>(m_fd));
}

void PortWatch::WatchFolder(const std::string& folder) {
    for (const Folder& f : m_folders)
        if (f.path == folder)
            return;
    // A folder that is not there yet (/dev/serial before the first USB port) is watched
    // once its parent reports it made.
    const int wd = inotify_add_watch(static_cast<int>(m_fd), folder.c_str(), kChanges);
    if (wd >= 0)
        m_folders.push_back({wd, folder});
}

std::vector<std::u16string> PortWatch::Drain() {
    std::vector<std::u16string> changed;
    if (m_fd < 0)
        return changed;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(static_cast<int>(m_fd), buf, sizeof buf);
        if (n <= 0)
            break; // EAGAIN: all read
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->len == 0)
                continue;
            for (const Folder& f : m_folders) {
                if (f.wd != e->wd)
                    continue;
                const std::string path = (f.path == "/" ? "" : f.path) + "/" + e->name;
                if (path == "/dev/serial" || path == "/dev/serial/by-id") {
                    WatchFolder(path);
                    if (path == "/dev/serial")
                        WatchFolder("/dev/serial/by-id");
                }
                changed.push_back(PathFromUtf8(path));
                break;
            }
        }
    }
    return changed;
}

unsigned PortWatch::ComparePeriodMs() {
    return 1000;
}

} // namespace platform
