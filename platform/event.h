#pragma once
// Manual-reset events and a wait on several of them with a time-out.
// An event stays signalled until it is reset; a wait reports the first signalled event in
// the order given, so callers rank their events by listing them in that order.
#include <cstdint>

namespace platform {

constexpr unsigned kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;
// The port's own wait failed (its device went away, or the driver ended the wait with an
// error); the system error code is in LastError(). Only where the port's wait can fail on
// its own: a POSIX port that goes away becomes readable instead, and its read fails.
constexpr int kWaitPortFailed = -4;

class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool Valid() const;
    int CreateError() const { return m_createError; } // system error code when not valid
    bool Set();
    bool Reset();
    bool IsSet() const;
    // The descriptor a wait watches (POSIX: readable while the event is signalled).
    intptr_t NativeHandle() const { return m_handle; }

private:
    intptr_t m_handle = -1;
    int m_createError = 0;
};

// Waits until one of `events` is signalled or `timeoutMs` runs out (kInfinite: no limit).
// Returns the index of the first signalled event, kWaitTimeout, or kWaitFailed
// (the system error code is then in LastError()).
int WaitAny(Event* const* events, int count, unsigned timeoutMs);

// Like WaitAny, and also wakes when `fd` (a descriptor of this platform) is readable:
// returns `count` then, or kWaitPortFailed. A negative fd is not watched.
int WaitAnyOrReadable(Event* const* events, int count, intptr_t fd, unsigned timeoutMs);

// The calling thread's last system error code.
int LastError();
void SetLastError(int code);

// Sleeps the calling thread.
void SleepMs(unsigned ms);

} // namespace platform
