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

int GetFileIdentity(const char16_t* path, FileIdentity& out) {
    out = FileIdentity{};
    if (!path || !path[0]) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    // No access is asked for, and every sharing mode allowed: looking must never stand in the
    // way of the management program, nor of a rename or delete of the file.
    HANDLE file = CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const int err = static_cast<int>(GetLastError());
        SetLastError(err);
        return err;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int err = 0;
    if (GetFileInformationByHandle(file, &info)) {
        out.volume = info.dwVolumeSerialNumber;
        out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    } else {
        err = static_cast<int>(GetLastError());
    }
    CloseHandle(file);
    SetLastError(err);
    return err;
}

bool IsMissingFileError(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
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
