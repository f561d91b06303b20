#include <windows.h>

#include <shlobj.h>

#include "platform/event.h"
#include "platform/files.h"

#include <string>

namespace platform {

namespace {
const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}
} // namespace

PathKind GetPathKind(const char16_t* path) {
    if (!path || !path[0])
        return PathKind::Missing;
    DWORD attributes = GetFileAttributesW(W(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::Other;
}

int CreateFolderTree(const char16_t* path) {
    std::u16string p = path ? path : u"";
    while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/'))
        p.pop_back();
    int err =
        p.empty() ? ERROR_PATH_NOT_FOUND : SHCreateDirectoryExW(nullptr, W(p.c_str()), nullptr);
    if ((err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) && IsFolder(p.c_str()))
        err = 0; // made by someone else in the meantime
    SetLastError(err);
    return err;
}

} // namespace platform
