#pragma once
// Tells a waiting thread that a serial port may have appeared, so that a search that found
// nothing can try it at once instead of waiting for a click.
//
// POSIX: inotify on /dev, /dev/serial/by-id and, with KEYVANE_PORTS, the folders of the
// listed paths (an entry made or moved in).
// Win32: nothing to watch without a window; the caller compares the port list every
// ComparePeriodMs instead.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class PortWatch {
public:
    PortWatch();
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // A descriptor that is readable when something changed (for WaitAnyOrReadable), or -1
    // when this platform has none.
    intptr_t Handle() const { return m_fd; }
    // Reads what changed: the paths (UTF-16) of the entries made since the last
    // call. Empty when nothing is pending; never blocks.
    std::vector<std::u16string> Drain();
    // How often the caller should compare the port list when no change is signalled.
    static unsigned ComparePeriodMs();

private:
    void WatchFolder(const std::string& folder);

    intptr_t m_fd = -1;
    struct Folder {
        int wd;
        std::string path;
    };
    std::vector<Folder> m_folders;
};

} // namespace platform
