#include "platform/posix/port_claim.h"

#include "platform/port_diagnostics.h"
#include "platform/posix/syscalls.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

thread_local PortHold t_holder; // who holds the port the last open refused

// The lock files this process holds, by the descriptor of the open port.
struct HeldLock {
    int fd;
    std::string path;
};
std::mutex g_heldLock;
std::vector<HeldLock> g_held;

bool IsFolder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Canonical(const char* device) {
    char buf[PATH_MAX];
    return realpath(device, buf) ? std::string(buf) : std::string(device);
}

constexpr pid_t kNoLockFile = -1;
constexpr pid_t kUnreadable = -2;

// The process id a lock file names: ASCII (HDB UUCP, "%10d\n") or a binary int of old
// programs; 0 when it names none; kNoLockFile, or kUnreadable when it cannot be read.
pid_t LockOwner(const std::string& path) {
    const int fd =
        sys::Calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0)
        return errno == ENOENT ? kNoLockFile : kUnreadable;
    char buf[32] = {};
    const ssize_t n = sys::Calls().read(fd, buf, sizeof buf - 1);
    sys::Calls().close(fd);
    if (n == static_cast<ssize_t>(sizeof(int)) && (buf[0] < ' ' || buf[1] < ' ')) {
        int pid = 0;
        std::memcpy(&pid, buf, sizeof pid);
        return pid > 0 ? pid : 0;
    }
    if (n <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// A process that has ended but was not yet reaped by its parent (a zombie) still answers a
// signal probe; it holds no port any more, so its lock file is as stale as a dead one's.
bool Ended(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char line[512] = {};
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false; // no /proc to ask: the probe alone decides
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

bool Alive(pid_t pid) {
    if (sys::Calls().kill(pid, 0) != 0 && errno != EPERM)
        return false;
    return !Ended(pid);
}

std::string ProcessName(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    char name[64] = {};
    if (FILE* f = std::fopen(path, "re")) {
        if (!std::fgets(name, sizeof name, f))
            name[0] = 0;
        std::fclose(f);
    }
    std::string s(name);
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

int Refuse(PortHold::Kind kind, const std::string& lockFile, pid_t pid = 0,
           std::string error = {}) {
    t_holder = PortHold{kind, lockFile, std::move(error), static_cast<int>(pid),
                        pid > 0 ? ProcessName(pid) : std::string()};
    return EBUSY;
}

// The lock file: 0 when it is ours now or cannot be had by anyone here (a lock folder we may
// not write: then only a live owner's file refuses); EBUSY when a live process holds it.
int TakeLockFile(const std::string& lockPath, std::string& taken) {
    const std::string folder = lockPath.substr(0, lockPath.rfind('/'));
    static std::atomic<unsigned> serial{0};
    const std::string tmp =
        folder + "/LTMP." + std::to_string(getpid()) + "." + std::to_string(serial.fetch_add(1));
    // Written whole under a name of our own, then linked: no one ever reads a half-written file.
    bool haveTmp = false;
    const int fd =
        sys::Calls().open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        char pid[16];
        const int n = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
        haveTmp = sys::Calls().write(fd, pid, static_cast<size_t>(n)) == n;
        sys::Calls().close(fd);
        if (!haveTmp)
            sys::Calls().unlink(tmp.c_str());
    }
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (haveTmp && sys::Calls().link(tmp.c_str(), lockPath.c_str()) == 0) {
            taken = lockPath;
            break;
        }
        const pid_t owner = LockOwner(lockPath);
        if (owner == kNoLockFile) { // gone meanwhile, or none and we cannot make one
            if (!haveTmp)
                break;
            continue;
        }
        if (owner == kUnreadable) { // someone's, and we cannot tell whether it is stale
            result = Refuse(PortHold::LockFileUnreadable, lockPath, 0, ErrorText(errno));
            break;
        }
        if (owner > 0 && owner != getpid() && Alive(owner)) {
            result = Refuse(PortHold::LockFileOfProcess, lockPath, owner);
            break;
        }
        if (owner == getpid()) {
            std::lock_guard<std::mutex> lock(g_heldLock);
            bool ours = false;
            for (const HeldLock& h : g_held)
                ours = ours || h.path == lockPath;
            if (ours) {
                result = Refuse(PortHold::LockFileOfThisProcess, lockPath);
                break;
            }
        }
        // Stale: its process is gone (or it names none). Removed, then taken.
        if (sys::Calls().unlink(lockPath.c_str()) != 0 && errno != ENOENT)
            break; // not ours to remove: the port is used without our file
    }
    if (haveTmp)
        sys::Calls().unlink(tmp.c_str());
    return result;
}

// The pty index of a descriptor on the multiplexer (its fdinfo "tty-index:"), or -1 when the
// system does not say.
long PtyIndex(const std::string& fdinfo) {
    FILE* f = std::fopen(fdinfo.c_str(), "re");
    if (!f)
        return -1;
    char line[128];
    long index = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "tty-index:", 10) == 0)
            index = std::strtol(line + 10, nullptr, 10);
    std::fclose(f);
    return index;
}

// Another process of this user with the device open. A process that holds a pseudo-terminal
// itself (its multiplexer side and, to keep it alive, the device side too, as a simulator of
// an adapter does) is the device's far end, not a program using the port.
int CheckOtherHolders(const std::string& canonical, dev_t rdev) {
    static constexpr std::string_view kPts = "/dev/pts/";
    const bool pty = canonical.compare(0, kPts.size(), kPts) == 0;
    const long ptyIndex = pty ? std::strtol(canonical.c_str() + kPts.size(), nullptr, 10) : -1;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    const pid_t self = getpid();
    int result = 0;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end != 0 || pid <= 0 || pid == self)
            continue;
        const std::string base = "/proc/" + std::string(e->d_name);
        DIR* fds = opendir((base + "/fd").c_str());
        if (!fds)
            continue; // another user's process: TIOCEXCL and the lock files speak for those
        bool holds = false, farEnd = false;
        while (dirent* f = readdir(fds)) {
            if (f->d_name[0] == '.')
                continue;
            const std::string link = base + "/fd/" + f->d_name;
            char target[PATH_MAX];
            const ssize_t n = sys::Calls().readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = 0;
            if (std::strncmp(target, "/dev/", 5) != 0)
                continue;
            if (pty && (std::strcmp(target, "/dev/ptmx") == 0 ||
                        std::strcmp(target, "/dev/pts/ptmx") == 0)) {
                const long index = PtyIndex(base + "/fdinfo/" + f->d_name);
                farEnd = farEnd || index == ptyIndex || index < 0;
                continue;
            }
            struct stat st;
            if (stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
                holds = true;
        }
        closedir(fds);
        if (holds && !farEnd) {
            result = Refuse(PortHold::OpenInProcess, {}, static_cast<pid_t>(pid));
            break;
        }
    }
    closedir(proc);
    return result;
}

void RemoveIfOurs(const std::string& lockPath) {
    if (LockOwner(lockPath) == getpid())
        sys::Calls().unlink(lockPath.c_str());
}

} // namespace

PortHold PortHolder() {
    return t_holder;
}

namespace posix {

std::string LockFolder() {
    return IsFolder("/run/lock") ? "/run/lock" : "/var/lock";
}

std::string LockFileName(const char* device) {
    // The device's path under /dev with each further '/' made '_' (LCK..pts_5, LCK..ttyUSB0):
    // the last component alone would give /dev/pts/5 and another folder's "5" one name.
    const std::string canonical = Canonical(device);
    static constexpr std::string_view kDev = "/dev/";
    std::string name;
    if (canonical.compare(0, kDev.size(), kDev) == 0) {
        name = canonical.substr(kDev.size());
    } else {
        const size_t slash = canonical.rfind('/');
        name = canonical.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

void ForgetPortHolder() {
    t_holder = PortHold{};
}

int ClaimPort(const char* device, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return errno;
    std::string taken;
    if (int r = TakeLockFile(LockFolder() + "/" + LockFileName(device), taken); r != 0)
        return r;
    if (int r = CheckOtherHolders(Canonical(device), st.st_rdev); r != 0) {
        if (!taken.empty())
            RemoveIfOurs(taken);
        return r;
    }
    if (!taken.empty()) {
        std::lock_guard<std::mutex> lock(g_heldLock);
        g_held.push_back({fd, taken});
    }
    return 0;
}

void ReleasePort(int fd) {
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_heldLock);
        for (size_t i = 0; i < g_held.size(); ++i) {
            if (g_held[i].fd == fd) {
                path = g_held[i].path;
                g_held.erase(g_held.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    if (!path.empty())
        RemoveIfOurs(path);
}

} // namespace posix

} // namespace platform
