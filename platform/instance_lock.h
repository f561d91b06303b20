#pragma once
// Named instance locks: mark that a program of the locker system runs on this machine for this
// user. A lock is held by a live process only: when the holder ends, however it ends, the lock
// is free again.
#include <cstdint>
#include <string_view>

namespace platform {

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
