#pragma once
// Beyond TIOCEXCL and flock, which only programs that ask for them see, a serial port is
// claimed the way terminal programs and modem managers claim one: a UUCP lock file in the
// system's lock folder (LCK..ttyUSB0 holding the owner's process id), taken while the port is
// open; and a port another process of this user has open without any lock is left alone.
#include <string>

namespace platform::posix {

// The lock folder: /run/lock, else /var/lock.
std::string LockFolder();
// The lock file's name for a device path: LCK.. and the device's path below /dev with '/' made
// '_' (LCK..ttyUSB0, LCK..pts_5), of the device itself, not of a link to it such as
// /dev/serial/by-id/....
std::string LockFileName(const char* device);

// After `fd` (opened from `device`) was claimed with TIOCEXCL and flock: 0 when no one else
// holds the device, now with our lock file taken where the lock folder lets us; otherwise
// EBUSY, and PortHolder() tells who holds it. A lock file whose process is gone (or is a zombie) is
// stale: it is removed and taken.
int ClaimPort(const char* device, int fd);
// At the start of an open: nothing known yet of who holds the port.
void ForgetPortHolder();
// Before `fd` is closed: its lock file goes (only while it is still ours).
void ReleasePort(int fd);

} // namespace platform::posix
