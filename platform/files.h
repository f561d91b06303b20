#pragma once
// Files and folders by path: what a path names, and creating a folder with every missing level.
// Paths are UTF-16 text; results that fail carry the system error code.
#include <cstddef>
#include <cstdint>

namespace platform {

enum class PathKind { Missing, Folder, Other };

// What `path` names now (a symbolic link is followed). Missing also when it cannot be examined.
PathKind GetPathKind(const char16_t* path);
inline bool IsFolder(const char16_t* path) {
    return GetPathKind(path) == PathKind::Folder;
}
// Exists and is not a folder (a file, a device...).
inline bool IsNonFolder(const char16_t* path) {
    return GetPathKind(path) == PathKind::Other;
}

// Creates the folder `path` and every missing level above it; a trailing separator is allowed.
// 0 when the folder exists afterwards (also when another process made it first), otherwise
// the system error code (also left in LastError()).
int CreateFolderTree(const char16_t* path);

// Which file a path names: another file moved over the path, or the file deleted and made
// anew, has another identity; the same file keeps it while it is written or grows.
struct FileIdentity {
    uint64_t volume = 0; // POSIX: the device; Windows: the volume's serial number
    uint64_t index = 0;  // POSIX: the inode; Windows: the file index
    bool operator==(const FileIdentity&) const = default;
};

// 0 with the identity of the file `path` names now (a symbolic link is followed), otherwise
// the system error code (also left in LastError()); IsMissingFileError tells a path that
// names nothing from one that cannot be examined.
int GetFileIdentity(const char16_t* path, FileIdentity& out);
bool IsMissingFileError(int code);

// The path separator of this platform, and the room a whole path takes, its terminator
// included: Windows keeps the classic limit of its programs, Linux takes PATH_MAX.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
constexpr int kMaxPathSize = 260;
#else
constexpr char16_t kPathSeparator = u'/';
constexpr int kMaxPathSize = 4096;
#endif

} // namespace platform
