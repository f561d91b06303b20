#include "platform/serial_port.h"

#include "platform/posix/path_text.h"
#include "platform/posix/port_claim.h"
#include "platform/posix/syscalls.h"

// termios2 (any baud rate through BOTHER) comes from the kernel headers, which clash with
// <termios.h>; so this file uses the kernel's definitions only.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <climits>
#include <fcntl.h>

// The modem line bits live in <asm/termios.h>, which would bring the clashing types again.
#ifndef TIOCM_DTR
#define TIOCM_DTR 0x002
#define TIOCM_RTS 0x004
#endif

namespace platform {

namespace {
int Fail(int code) {
    SetLastError(code);
    return code;
}
} // namespace

void SerialPort::Close() {
    const int fd = m_fd.exchange(-1);
    m_way = ReadWay::None;
    if (fd < 0)
        return;
    // The exclusive flag lives on the tty, not on this descriptor: drop it, or the device
    // stays closed to everyone while any other descriptor keeps it open.
    sys::Calls().ioctl(fd, TIOCNXCL, nullptr);
    posix::ReleasePort(fd);
    sys::Calls().close(fd); // also releases the flock
}

int SerialPort::Open(const char16_t* device) {
    Close();
    posix::ForgetPortHolder();
    char path[PATH_MAX];
    if (int code = PathToBytes(device, path, sizeof path); code != 0)
        return Fail(code);
    // Non-blocking: an open never waits for carrier, and reads only take what is queued.
    int fd = sys::Calls().open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0)
        return Fail(errno);
    if (!sys::Calls().isatty(fd)) {
        sys::Calls().close(fd);
        return Fail(ENOTTY);
    }
    // TIOCEXCL refuses further opens, except to root; the lock refuses a second station
    // (or any cooperating program) whoever runs it.
    if (sys::Calls().flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno == EWOULDBLOCK ? EBUSY : errno;
        sys::Calls().close(fd);
        return Fail(code);
    }
    if (sys::Calls().ioctl(fd, TIOCEXCL, nullptr) != 0) {
        int code = errno;
        sys::Calls().close(fd);
        return Fail(code);
    }
    // Programs that take neither: their lock files, or the device open in them.
    if (int code = posix::ClaimPort(path, fd); code != 0) {
        sys::Calls().ioctl(fd, TIOCNXCL, nullptr);
        sys::Calls().close(fd);
        return Fail(code);
    }
    m_fd = fd;
    return 0;
}

bool SerialPort::SetLine(unsigned baud) {
    if (m_fd < 0) {
        SetLastError(EBADF);
        return false;
    }
    termios2 t{};
    if (sys::Calls().ioctl(m_fd, TCGETS2, &t) != 0) {
        SetLastError(errno);
        return false;
    }
    // Raw: no input translation or flow control, no output processing, no echo or signals.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // 8N1, receiver on, modem status ignored (CLOCAL), no hardware flow control, and no
    // hang-up on close, so DTR is not raised and dropped by the driver behind our back.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (sys::Calls().ioctl(m_fd, TCSETS2, &t) != 0) {
        SetLastError(errno);
        return false;
    }
    // DTR and RTS inactive; a pseudo-terminal has no modem lines, which is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (sys::Calls().ioctl(m_fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL &&
        errno != ENOTSUP) {
        SetLastError(errno);
        return false;
    }
    // Nothing of an earlier exchange is taken for an answer.
    sys::Calls().ioctl(m_fd, TCFLSH, reinterpret_cast<void*>(TCIFLUSH));
    return true;
}

bool SerialPort::SetQueueSizes(unsigned, unsigned) {
    if (m_fd < 0) {
        SetLastError(EBADF);
        return false;
    }
    // The POSIX drivers size their queues themselves; what is left is to make sure the
    // descriptor is still usable, so this step fails where the device already went away.
    if (sys::Calls().fcntl(m_fd, F_GETFL, 0) < 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

bool SerialPort::ClearTimeouts() {
    if (m_fd < 0) {
        SetLastError(EBADF);
        return false;
    }
    // VMIN = VTIME = 0 is set with the line; the descriptor is non-blocking. Nothing to do but
    // make sure the descriptor is still usable.
    if (sys::Calls().fcntl(m_fd, F_GETFL, 0) < 0) {
        SetLastError(errno);
        return false;
    }
    return true;
}

int SerialPort::Queued() const {
    if (m_fd < 0) {
        SetLastError(EBADF);
        return -1;
    }
    int n = 0;
    if (sys::Calls().ioctl(m_fd, FIONREAD, &n) != 0) {
        SetLastError(errno);
        return -1;
    }
    return n;
}

bool SerialPort::HungUp() const {
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLIN, 0};
    if (sys::Calls().poll(&p, 1, 0) < 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int SerialPort::Read(uint8_t* buf, int len) {
    if (m_fd < 0) {
        SetLastError(EBADF);
        return -1;
    }
    if (len <= 0)
        return 0;
    for (;;) {
        ssize_t n = sys::Calls().read(m_fd, buf, static_cast<size_t>(len));
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return 0;
        SetLastError(errno);
        return -1;
    }
}

int SerialPort::WaitReadable(Event* const* events, int count, unsigned timeoutMs) {
    m_way = ReadWay::Readiness; // poll() on the device: the tty driver always has it
    return WaitAnyOrReadable(events, count, m_fd, timeoutMs);
}

int SerialPort::TimedWait(Event* const* events, int count, unsigned timeoutMs) {
    return WaitReadable(events, count, timeoutMs);
}

int SerialPort::Write(const uint8_t* buf, int len, Event* const* stops, int stopCount) {
    if (m_fd < 0)
        return Fail(EBADF);
    constexpr int kMaxStops = 4;
    if (stopCount < 0 || stopCount > kMaxStops)
        return Fail(EINVAL);
    int done = 0;
    while (done < len) {
        ssize_t n = sys::Calls().write(m_fd, buf + done, static_cast<size_t>(len - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return Fail(errno);
        // The driver's queue is full: wait until it drains or someone asks us to stop.
        pollfd fds[kMaxStops + 1];
        for (int i = 0; i < stopCount; ++i)
            fds[i] = {static_cast<int>(stops[i]->NativeHandle()), POLLIN, 0};
        fds[stopCount] = {m_fd, POLLOUT, 0};
        int r = sys::Calls().poll(fds, static_cast<nfds_t>(stopCount + 1), -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            SetLastError(errno);
            return kWriteWaitFailed;
        }
        for (int i = 0; i < stopCount; ++i)
            if (fds[i].revents)
                return kWriteInterrupted;
        if (fds[stopCount].revents & (POLLERR | POLLHUP | POLLNVAL))
            return Fail(EIO);
    }
    return 0;
}

} // namespace platform
