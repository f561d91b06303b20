#include <windows.h>

#include "platform/event.h"
#include "platform/win32/syscalls.h"

namespace platform {

namespace {
HANDLE H(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// One event per thread for the overlapped comm-event wait, made on first use.
struct CommWaitEvent {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~CommWaitEvent() {
        if (h)
            CloseHandle(h);
    }
};

int FromWaitResult(DWORD r, int count) {
    if (r < WAIT_OBJECT_0 + static_cast<DWORD>(count))
        return static_cast<int>(r - WAIT_OBJECT_0);
    if (r == WAIT_TIMEOUT)
        return kWaitTimeout;
    if (r != WAIT_FAILED)
        ::SetLastError(ERROR_INVALID_HANDLE); // an abandoned wait: no mutex is ever waited on
    return kWaitFailed;
}

// Bytes already in the port's input queue, or -1.
long Queued(HANDLE port) {
    COMSTAT st{};
    DWORD errors = 0;
    if (!sys::Calls().ClearCommError(port, &errors, &st))
        return -1;
    return static_cast<long>(st.cbInQue);
}
} // namespace

int LastError() {
    return static_cast<int>(::GetLastError());
}
void SetLastError(int code) {
    ::SetLastError(static_cast<DWORD>(code));
}

Event::Event() {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr); // manual reset, not signalled
    if (!h) {
        m_createError = static_cast<int>(::GetLastError());
        return;
    }
    m_handle = reinterpret_cast<intptr_t>(h);
}

Event::~Event() {
    if (Valid())
        CloseHandle(H(m_handle));
}

bool Event::Valid() const {
    return m_handle != -1;
}
bool Event::Set() {
    return Valid() && SetEvent(H(m_handle));
}
bool Event::Reset() {
    return Valid() && ResetEvent(H(m_handle));
}
bool Event::IsSet() const {
    return Valid() && WaitForSingleObject(H(m_handle), 0) == WAIT_OBJECT_0;
}

// A port joins the wait through an overlapped WaitCommEvent on the mask that the port set
// (the event character): the reader sleeps in the driver until a frame end has arrived.
// Bytes that are already queued make the port readable at once. WaitForMultipleObjects
// reports the lowest signalled index, which keeps the callers' ranking of their events.
int WaitAnyOrReadable(Event* const* events, int count, intptr_t fd, unsigned timeoutMs) {
    if (count < 0 || count >= MAXIMUM_WAIT_OBJECTS) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return kWaitFailed;
    }
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    for (int i = 0; i < count; ++i) {
        if (!events[i] || !events[i]->Valid()) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return kWaitFailed;
        }
        handles[i] = H(events[i]->NativeHandle());
    }
    if (fd < 0) {
        if (count == 0) { // nothing to wait for: the time-out alone, as on the other platform
            Sleep(timeoutMs);
            return kWaitTimeout;
        }
        return FromWaitResult(sys::Calls().WaitForMultipleObjects(count, handles, FALSE, timeoutMs),
                              count);
    }

    HANDLE port = H(fd);
    if (count > 0) {
        int now =
            FromWaitResult(sys::Calls().WaitForMultipleObjects(count, handles, FALSE, 0), count);
        if (now != kWaitTimeout)
            return now;
    }
    long queued = Queued(port);
    if (queued < 0)
        return kWaitPortFailed; // a device that went away no longer answers for its queue
    if (queued > 0)
        return count;

    static thread_local CommWaitEvent commEvent;
    if (!commEvent.h)
        return kWaitFailed;
    OVERLAPPED ov{};
    ov.hEvent = commEvent.h;
    ResetEvent(ov.hEvent);
    DWORD mask = 0;
    if (sys::Calls().WaitCommEvent(port, &mask, &ov))
        return count; // an event had already happened
    if (::GetLastError() != ERROR_IO_PENDING) {
        // A device that went away since its queue was counted fails here too: it is told
        // apart from a wait that cannot be armed by the queue it no longer answers for.
        const DWORD error = ::GetLastError();
        const bool gone = Queued(port) < 0;
        ::SetLastError(error);
        return gone ? kWaitPortFailed : kWaitFailed;
    }

    handles[count] = ov.hEvent;
    DWORD r = sys::Calls().WaitForMultipleObjects(count + 1, handles, FALSE, timeoutMs);
    DWORD done = 0;
    if (r == WAIT_OBJECT_0 + static_cast<DWORD>(count)) {
        if (!sys::Calls().GetOverlappedResult(port, &ov, &done, FALSE))
            return kWaitPortFailed; // the driver ended the wait with an error
        return count;
    }
    // An event, the time-out or a failure: the pending wait must end before `ov` goes away.
    DWORD error = ::GetLastError();
    sys::Calls().CancelIoEx(port, &ov);
    sys::Calls().GetOverlappedResult(port, &ov, &done, TRUE);
    ::SetLastError(error);
    return FromWaitResult(r, count);
}

int WaitAny(Event* const* events, int count, unsigned timeoutMs) {
    return WaitAnyOrReadable(events, count, -1, timeoutMs);
}

void SleepMs(unsigned ms) {
    Sleep(ms);
}

} // namespace platform
