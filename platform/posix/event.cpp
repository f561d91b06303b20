#include "platform/event.h"

#include "platform/posix/syscalls.h"

#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

namespace {
thread_local int t_lastError = 0;

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

int LastError() { return t_lastError; }
void SetLastError(int code) { t_lastError = code; }

// An eventfd counter is readable while it is non-zero: Set writes one when it is zero,
// Reset drains it. Writing 1 repeatedly only raises the counter, which Reset drains whole,
// so the event behaves as manual-reset without a lock.
Event::Event() {
    int fd = sys::Calls().eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        m_createError = errno;
    m_handle = fd;
}

Event::~Event() {
    if (m_handle >= 0)
        sys::Calls().close(static_cast<int>(m_handle));
}

bool Event::Valid() const {
    return m_handle >= 0;
}

bool Event::Set() {
    if (m_handle < 0)
        return false;
    uint64_t one = 1;
    ssize_t n = sys::Calls().write(static_cast<int>(m_handle), &one, sizeof one);
    return n == sizeof one || errno == EAGAIN;
}

bool Event::Reset() {
    if (m_handle < 0)
        return false;
    uint64_t value;
    while (sys::Calls().read(static_cast<int>(m_handle), &value, sizeof value) == sizeof value) {
    }
    return true;
}

bool Event::IsSet() const {
    if (m_handle < 0)
        return false;
    pollfd p{static_cast<int>(m_handle), POLLIN, 0};
    return sys::Calls().poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

int WaitAnyOrReadable(Event* const* events, int count, intptr_t fd, unsigned timeoutMs) {
    constexpr int kMax = 16;
    if (count < 0 || count > kMax) {
        t_lastError = EINVAL;
        return kWaitFailed;
    }
    pollfd fds[kMax + 1];
    for (int i = 0; i < count; ++i) {
        if (!events[i] || !events[i]->Valid()) {
            t_lastError = EBADF;
            return kWaitFailed;
        }
        fds[i] = {static_cast<int>(events[i]->NativeHandle()), POLLIN, 0};
    }
    int n = count;
    if (fd >= 0)
        fds[n++] = {static_cast<int>(fd), POLLIN, 0};

    const long long deadline = timeoutMs == kInfinite ? -1 : NowMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            long long left = deadline - NowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int r = sys::Calls().poll(fds, static_cast<nfds_t>(n), wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            t_lastError = errno;
            return kWaitFailed;
        }
        if (r == 0)
            return kWaitTimeout;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents & POLLIN)
                return i;
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                t_lastError = EBADF;
                return kWaitFailed;
            }
        }
        if (fd >= 0 && fds[count].revents)
            return count; // readable, hung up or in error: the reader finds out which
    }
}

int WaitAny(Event* const* events, int count, unsigned timeoutMs) {
    return WaitAnyOrReadable(events, count, -1, timeoutMs);
}

void SleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
