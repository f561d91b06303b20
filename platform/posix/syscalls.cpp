#include "platform/posix/syscalls.h"

// The kernel's ioctl declaration only: <sys/ioctl.h> would bring <termios.h> types that
// clash with the kernel's termios2, which the serial port uses.
#include <fcntl.h>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace platform::sys {

int open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
int ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
int fcntl(int fd, int command, long arg) {
    return ::fcntl(fd, command, arg);
}

namespace {
constexpr PosixCalls kReal = {
    .open = &sys::open,
    .close = &::close,
    .ioctl = &sys::ioctl,
    .fcntl = &sys::fcntl,
    .isatty = &::isatty,
    .flock = &::flock,
    .read = &::read,
    .write = &::write,
    .poll = &::poll,
    .eventfd = &::eventfd,
    .pthread_create = &::pthread_create,
    .pthread_join = &::pthread_join,
    .link = &::link,
    .unlink = &::unlink,
    .readlink = &::readlink,
    .kill = &::kill,
};
// Constant-initialised: the table is in force before any static constructor runs.
constinit PosixCalls g_calls = kReal;
} // namespace

PosixCalls& Calls() {
    return g_calls;
}
void ResetCalls() {
    g_calls = kReal;
}

} // namespace platform::sys
