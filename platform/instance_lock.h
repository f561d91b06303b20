#pragma once
// Named instance locks: mark that a program of the locker system runs on this machine for this
// user. A lock is held by a live process only: when the holder ends, however it ends, the lock
// is free again.
#include <cstdint>
#include <string_view>

namespace platform {

// The names are fixed by the locker system: 1 to 64 ASCII letters and digits. Anything else
// could point a lock file elsewhere, or name a mutex of another namespace ("Global\...").
inline bool IsValidLockName(std::string_view name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when a live process (this one included) holds the lock `name`.
    static bool Exists(std::string_view name);

    // Create's result when another process (or another lock object) holds the name.
    static constexpr int kHeldElsewhere = -1;

    // Takes the lock `name` and holds it until Release or destruction. 0 when taken,
    // kHeldElsewhere, or the system error code (a name that is not 1 to 64 ASCII letters and
    // digits is refused as an invalid argument). LastError() holds the system error code.
    int Create(std::string_view name);
    void Release();
    bool Held() const { return m_fd >= 0; }

private:
    intptr_t m_fd = -1; // the lock file (POSIX) or the mutex handle
};

} // namespace platform
