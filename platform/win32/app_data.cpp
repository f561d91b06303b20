#include <windows.h>

#include <shlobj.h>

#include "platform/app_data.h"
#include "platform/files.h"

namespace platform {

bool GetCommonAppDataFolder(char16_t* out, size_t cap) {
    if (!out || cap == 0)
        return false;
    out[0] = 0;
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                SHGFP_TYPE_CURRENT, path)))
        return false;
    size_t n = wcslen(path);
    if (n == 0 || n > cap - 1)
        return false;
    for (size_t i = 0; i <= n; ++i)
        out[i] = static_cast<char16_t>(path[i]);
    if (!IsFolder(out)) {
        out[0] = 0;
        return false;
    }
    return true;
}

} // namespace platform
