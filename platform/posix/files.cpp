#include "platform/files.h"

#include "platform/event.h"
#include "platform/posix/utf8_text.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace platform {

namespace {
PathKind KindOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0)
        return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

// mkdir of one level; an existing folder at that level is fine.
int MakeOneLevel(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0)
        return 0;
    int err = errno;
    if (err == EEXIST && KindOf(path) == PathKind::Folder)
        return 0;
    return err;
}
} // namespace

PathKind GetPathKind(const char16_t* path) {
    return KindOf(posix::ToUtf8(path));
}

int GetFileIdentity(const char16_t* path, FileIdentity& out) {
    out = FileIdentity{};
    const std::string p = posix::ToUtf8(path);
    struct stat st {};
    int err = p.empty() ? ENOENT : 0;
    if (err == 0 && stat(p.c_str(), &st) != 0)
        err = errno;
    if (err == 0) {
        out.volume = static_cast<uint64_t>(st.st_dev);
        out.index = static_cast<uint64_t>(st.st_ino);
    }
    SetLastError(err);
    return err;
}

bool IsMissingFileError(int code) {
    return code == ENOENT || code == ENOTDIR;
}

int CreateFolderTree(const char16_t* path) {
    std::string p = posix::ToUtf8(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    int err = 0;
    if (p.empty()) {
        err = ENOENT;
    } else if (KindOf(p) != PathKind::Folder) {
        // Each level from the top down; levels that exist are passed over.
        for (size_t pos = p.find('/', 1); err == 0; pos = p.find('/', pos + 1)) {
            err = MakeOneLevel(p.substr(0, pos));
            if (pos == std::string::npos)
                break;
        }
    }
    SetLastError(err);
    return err;
}

} // namespace platform
