#include <windows.h>

#include "platform/event.h"
#include "platform/instance_lock.h"

#include <string>

namespace platform {

namespace {
std::wstring Wide(std::string_view name) {
    return std::wstring(name.begin(), name.end());
}
} // namespace

bool InstanceLock::Exists(std::string_view name) {
    if (!IsValidLockName(name))
        return false;
    HANDLE h = OpenMutexW(MUTEX_ALL_ACCESS, TRUE, Wide(name).c_str());
    // A mutex that may not be opened exists all the same: a sibling run as administrator
    // makes one that this program's user cannot open, and must still keep it from starting.
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(h);
    return true;
}

int InstanceLock::Create(std::string_view name) {
    Release();
    if (!IsValidLockName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR_INVALID_PARAMETER;
    }
    HANDLE h = CreateMutexW(nullptr, TRUE, Wide(name).c_str());
    int err = h ? 0 : static_cast<int>(GetLastError());
    if (h && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Opened another holder's mutex rather than made our own.
        CloseHandle(h);
        SetLastError(ERROR_ALREADY_EXISTS);
        return kHeldElsewhere;
    }
    SetLastError(err);
    if (h)
        m_fd = reinterpret_cast<intptr_t>(h);
    return err;
}

void InstanceLock::Release() {
    if (m_fd >= 0 && m_fd != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(m_fd));
    }
    m_fd = -1;
}

} // namespace platform
