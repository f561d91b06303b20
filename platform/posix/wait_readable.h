#pragma once
// A watching thread's wait: until its descriptor has something to read, or until the pipe its
// owner writes to when it stops the thread does.
#include <cerrno>
#include <poll.h>

namespace platform::posix {

// True when `fd` can be read; false once `stop` can be, or when poll fails for good.
inline bool WaitReadable(int fd, int stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents)
            return false;
        if (fds[0].revents & POLLIN)
            return true;
    }
}

} // namespace platform::posix
