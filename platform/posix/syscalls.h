#pragma once
// Every system call of the POSIX platform layer goes through one table, so a test can make
// the system misbehave (fail the Nth read with EIO) without touching production code.
// Production code calls sys::Calls().read(...); the table holds the real functions unless a
// test has replaced a member.
//
// Members are plain function pointers, read without synchronisation on every call. A test
// replaces them only while no thread of the platform layer runs (before it starts the link's
// threads, restoring them after it has joined them): the thread start and the join order the
// replacement against every read, so no atomics are needed on the working path.
#include <cstddef>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::sys {

// Fixed-signature forms of the calls that take variable arguments.
int open(const char* path, int flags, mode_t mode);
int ioctl(int fd, unsigned long request, void* arg);
int fcntl(int fd, int command, long arg);

struct PosixCalls {
    decltype(&sys::open) open;
    decltype(&::close) close;
    decltype(&sys::ioctl) ioctl;
    decltype(&sys::fcntl) fcntl;
    decltype(&::isatty) isatty;
    decltype(&::flock) flock;
    decltype(&::read) read;
    decltype(&::write) write;
    decltype(&::poll) poll;
    decltype(&::eventfd) eventfd;
    decltype(&::pthread_create) pthread_create;
    decltype(&::pthread_join) pthread_join;
    // The lock files of serial ports.
    decltype(&::link) link;
    decltype(&::unlink) unlink;
    decltype(&::readlink) readlink;
    decltype(&::kill) kill;
};

// The table in force.
PosixCalls& Calls();
// Puts the real functions back into every member.
void ResetCalls();

} // namespace platform::sys
