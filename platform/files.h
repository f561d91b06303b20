#pragma once
// Files and folders by path: what a path names, and creating a folder with every missing level.
// Paths are UTF-16 text; results that fail carry the system error code.
#include <cstddef>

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

// The path separator of this platform.
#ifdef _WIN32
constexpr char16_t kPathSeparator = u'\\';
#else
constexpr char16_t kPathSeparator = u'/';
#endif

} // namespace platform
