#include "platform/instance_lock.h"

#include "platform/event.h"
#include "platform/files.h"
#include "platform/posix/lock_folder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
bool IsAbsoluteFolder(const char* path) {
    struct stat st {};
    return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder (not a link to one) of this user that nobody else may write to.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 022) == 0;
}
} // namespace

namespace posix {
std::string ChooseLockFolder(const char* runtimeDir, const std::string& userRuntimeDir,
                             const char* tempDir) {
    if (IsAbsoluteFolder(runtimeDir))
        return runtimeDir;
    // A shell without the variable (su, sudo, a service) must still see the copy that runs on
    // the desktop: the login's runtime folder of this user is where that copy keeps its locks.
    if (IsPrivateFolder(userRuntimeDir))
        return userRuntimeDir;
    std::string base = IsAbsoluteFolder(tempDir) ? tempDir : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string own = base + "/quellmark-" + std::to_string(geteuid());
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(own) ? own : std::string();
}
} // namespace posix

namespace {
// The per-user runtime folder; without one, a folder of our own in the temporary folder, so
// that other users can neither take our names nor plant links there.
std::string LockFolder() {
    return posix::ChooseLockFolder(std::getenv("XDG_RUNTIME_DIR"),
                                   "/run/user/" + std::to_string(geteuid()), std::getenv("TMPDIR"));
}

// Opens a lock file, never a link, and only a regular file: a pipe planted in its place would
// block the open forever. Close-on-exec: a program started from here must not inherit the
// lock. -1 with errno set otherwise.
int OpenLockFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::string LockPath(std::string_view name) {
    std::string folder = LockFolder();
    if (folder.empty())
        return {};
    if (folder.back() != '/')
        folder += '/';
    return folder + std::string(name) + ".lock";
}
} // namespace

bool InstanceLock::Exists(std::string_view name) {
    if (!IsValidLockName(name))
        return false;
    std::string path = LockPath(name);
    if (path.empty())
        return false;
    int fd = OpenLockFile(path, O_RDONLY);
    if (fd < 0)
        return false; // no file: nobody has ever held it here
    // A shared probe: it fails only against a holder's exclusive lock, and two probes never
    // get in each other's way.
    bool held = false;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    close(fd); // also drops the probe's lock
    return held;
}

int InstanceLock::Create(std::string_view name) {
    Release();
    int err = 0;
    std::string path = IsValidLockName(name) ? LockPath(name) : std::string();
    if (!IsValidLockName(name)) {
        err = EINVAL;
    } else if (path.empty()) {
        err = EACCES;
    } else {
        int fd = OpenLockFile(path, O_RDWR | O_CREAT);
        if (fd < 0) {
            err = errno;
        } else {
            // A probe of Exists holds a shared lock for a moment; try again briefly.
            for (int attempt = 0;; ++attempt) {
                if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    err = 0;
                    break;
                }
                err = errno;
                if (err != EWOULDBLOCK || attempt == 4)
                    break;
                SleepMs(10);
            }
            if (err == 0)
                m_fd = fd;
            else
                close(fd);
        }
    }
    SetLastError(err);
    return err == EWOULDBLOCK ? kHeldElsewhere : err;
}

void InstanceLock::Release() {
    if (m_fd >= 0) {
        close(static_cast<int>(m_fd));
        m_fd = -1;
    }
}

} // namespace platform
