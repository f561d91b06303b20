#include <windows.h>

#include "platform/serial_port.h"
#include "platform/win32/syscalls.h"

#include <algorithm>
#include <cstring>
#include <string>

// The port is opened for overlapped I/O: the reader's wait joins a comm-event wait on the
// event character (EV_RXFLAG) with its stop events, and a write can be abandoned when a stop
// event is set. Reads take only bytes already queued, so they complete at once.
// Not every driver waits for the event character (virtual COM drivers, a remote desktop's
// redirected port, Wine's serial ports end the wait at once): on such a port the wait becomes
// an overlapped read of one byte, which ends as soon as a byte arrives, waited on with the
// stop events and the caller's time-out. No read time-outs of the driver are relied on (they
// are the least alike between drivers). The byte it took is handed out first by Queued and
// Read, so the caller reads the rest of what is queued and frames it as before.
namespace platform {

namespace {
HANDLE H(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

int Fail(int code) {
    ::SetLastError(static_cast<DWORD>(code));
    return code;
}

// The completion event of this thread's reads and writes (a read or a write always ends
// before the call returns, so one per thread is enough), made on first use.
struct IoEvent {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~IoEvent() {
        if (h)
            CloseHandle(h);
    }
};
HANDLE ThreadIoEvent() {
    static thread_local IoEvent event;
    return event.h;
}

constexpr BYTE kEventChar = 0xC0; // the adapter's frame end marker
constexpr unsigned kWorkingBaud = 115200;
// A driver that ends a one-byte read with no byte is asked again after this pause.
constexpr DWORD kEmptyReadPauseMs = 20;

int FromWait(DWORD r, int count) {
    if (r < WAIT_OBJECT_0 + static_cast<DWORD>(count))
        return static_cast<int>(r - WAIT_OBJECT_0);
    if (r == WAIT_TIMEOUT)
        return kWaitTimeout;
    if (r != WAIT_FAILED)
        ::SetLastError(ERROR_INVALID_HANDLE);
    return kWaitFailed;
}

// The driver's input queue alone, or -1.
int DriverQueued(HANDLE h) {
    COMSTAT st{};
    DWORD errors = 0;
    if (!sys::Calls().ClearCommError(h, &errors, &st))
        return -1;
    return static_cast<int>(st.cbInQue);
}
} // namespace

void SerialPort::Close() {
    m_way = ReadWay::None;
    m_aheadAt = m_aheadLength = 0;
    if (m_fd < 0)
        return;
    sys::Calls().CloseHandle(H(m_fd));
    m_fd = -1;
}

int SerialPort::Open(const char16_t* device) {
    Close();
    if (!device || !device[0])
        return Fail(ERROR_INVALID_NAME);
    // A bare port name (COM3, also COM10 and above) becomes its device path \\.\COM3.
    std::u16string path = device;
    if (path.find(u'\\') == std::u16string::npos)
        path = u"\\\\.\\" + path;
    // No sharing: a port that another program holds fails here (access denied).
    HANDLE h = sys::Calls().CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Fail(static_cast<int>(::GetLastError()));
    // Handles of this system fit 32 bits (they are kept so for 32-bit processes).
    if (!sys::Calls().SetCommMask(h, EV_RXFLAG)) {
        int code = static_cast<int>(::GetLastError());
        sys::Calls().CloseHandle(h);
        return Fail(code);
    }
    m_fd = static_cast<int>(reinterpret_cast<intptr_t>(h));
    return 0;
}

bool SerialPort::SetLine(unsigned baud) {
    if (m_fd < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!sys::Calls().GetCommState(H(m_fd), &dcb))
        return false;
    dcb.BaudRate = baud;
    // The working rate carries the frame end marker as the event character that wakes the
    // reader; at the search's first rate the character is left as it was.
    if (baud == kWorkingBaud)
        dcb.EvtChar = static_cast<char>(kEventChar);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.XonLim = 80;
    dcb.XoffLim = 200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!sys::Calls().SetCommState(H(m_fd), &dcb))
        return false;
    sys::Calls().PurgeComm(H(m_fd),
                           PURGE_RXCLEAR); // nothing of an earlier exchange is taken for an answer
    return true;
}

bool SerialPort::SetQueueSizes(unsigned in, unsigned out) {
    if (m_fd < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return false;
    }
    return sys::Calls().SetupComm(H(m_fd), in, out);
}

bool SerialPort::ClearTimeouts() {
    if (m_fd < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return false;
    }
    COMMTIMEOUTS none{}; // all five zero: the driver never times a read or a write out
    return sys::Calls().SetCommTimeouts(H(m_fd), &none);
}

int SerialPort::Queued() const {
    if (m_fd < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    const int queued = DriverQueued(H(m_fd));
    if (queued < 0)
        return -1;
    return queued + (m_aheadLength - m_aheadAt);
}

bool SerialPort::HungUp() const {
    // A device that went away (a USB adapter pulled out) no longer answers for its state.
    COMSTAT st{};
    DWORD errors = 0;
    return m_fd < 0 || !sys::Calls().ClearCommError(H(m_fd), &errors, &st);
}

int SerialPort::Read(uint8_t* buf, int len) {
    if (len <= 0)
        return m_fd < 0 ? (Fail(ERROR_INVALID_HANDLE), -1) : 0;
    // What a timed read took comes first: it arrived before what the driver still holds.
    int taken = 0;
    if (m_aheadAt < m_aheadLength) {
        taken = std::min(len, m_aheadLength - m_aheadAt);
        std::memcpy(buf, m_ahead + m_aheadAt, static_cast<size_t>(taken));
        m_aheadAt += taken;
        if (m_aheadAt == m_aheadLength)
            m_aheadAt = m_aheadLength = 0;
        if (taken == len || m_fd < 0)
            return taken;
        buf += taken;
        len -= taken;
    }
    if (m_fd < 0)
        return (Fail(ERROR_INVALID_HANDLE), -1);
    int queued = DriverQueued(H(m_fd));
    if (queued <= 0)
        return taken > 0 ? taken : queued;
    DWORD want = static_cast<DWORD>(queued < len ? queued : len);
    OVERLAPPED ov{};
    ov.hEvent = ThreadIoEvent();
    if (!ov.hEvent)
        return -1;
    ResetEvent(ov.hEvent);
    DWORD got = 0;
    if (!sys::Calls().ReadFile(H(m_fd), buf, want, &got, &ov)) {
        if (::GetLastError() != ERROR_IO_PENDING)
            return -1;
        // The bytes are queued already: the read completes without waiting for more.
        if (!sys::Calls().GetOverlappedResult(H(m_fd), &ov, &got, TRUE))
            return taken > 0 ? taken : -1;
    }
    return taken + static_cast<int>(got);
}

int SerialPort::WaitReadable(Event* const* events, int count, unsigned timeoutMs) {
    if (m_fd < 0) {
        Fail(ERROR_INVALID_HANDLE);
        return kWaitFailed;
    }
    if (m_way.load() == ReadWay::TimedReads)
        return TimedWait(events, count, timeoutMs);
    const int r = WaitAnyOrReadable(events, count, m_fd, timeoutMs);
    if (r != kWaitPortFailed && r != kWaitFailed) {
        if (m_way.load() == ReadWay::None)
            m_way = ReadWay::EventCharacter;
        return r;
    }
    // The driver ended the event wait itself. A device that went away no longer answers for
    // its queue; a port that still does has a driver that does not wait for the event.
    const DWORD error = ::GetLastError();
    if (DriverQueued(H(m_fd)) < 0) {
        ::SetLastError(error);
        return r;
    }
    m_wayError = static_cast<int>(error);
    m_way = ReadWay::TimedReads;
    return TimedWait(events, count, timeoutMs);
}

int SerialPort::TimedWait(Event* const* events, int count, unsigned timeoutMs) {
    constexpr int kMaxEvents = 8;
    if (count < 0 || count > kMaxEvents) {
        Fail(ERROR_INVALID_PARAMETER);
        return kWaitFailed;
    }
    HANDLE handles[kMaxEvents + 1];
    for (int i = 0; i < count; ++i)
        handles[i] = reinterpret_cast<HANDLE>(events[i]->NativeHandle());
    if (count > 0) {
        const int now =
            FromWait(sys::Calls().WaitForMultipleObjects(count, handles, FALSE, 0), count);
        if (now != kWaitTimeout)
            return now;
    }
    if (m_aheadAt < m_aheadLength)
        return count;
    HANDLE done = ThreadIoEvent();
    if (!done)
        return kWaitFailed;
    handles[count] = done;
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = done;
        ResetEvent(done);
        DWORD got = 0;
        const ULONGLONG started = GetTickCount64();
        // One byte, with the driver's time-outs cleared: the read waits for it, however long.
        if (!sys::Calls().ReadFile(H(m_fd), m_ahead, 1, &got, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return kWaitPortFailed;
            DWORD left = INFINITE;
            if (timeoutMs != kInfinite) {
                const ULONGLONG spent = GetTickCount64() - start;
                left = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
            }
            const DWORD r = sys::Calls().WaitForMultipleObjects(count + 1, handles, FALSE, left);
            if (r == WAIT_OBJECT_0 + static_cast<DWORD>(count)) {
                if (!sys::Calls().GetOverlappedResult(H(m_fd), &ov, &got, FALSE))
                    return kWaitPortFailed; // the device went away under the read
            } else {
                // A stop, the time-out or a failure: the read must end before `ov` goes away;
                // what it took meanwhile is kept for the next Read.
                const DWORD error = ::GetLastError();
                sys::Calls().CancelIoEx(H(m_fd), &ov);
                sys::Calls().GetOverlappedResult(H(m_fd), &ov, &got, TRUE);
                m_aheadAt = 0;
                m_aheadLength = static_cast<int>(got);
                ::SetLastError(error);
                const int result = FromWait(r, count);
                return result == kWaitTimeout && got > 0 ? count : result;
            }
        }
        if (got > 0) {
            m_aheadAt = 0;
            m_aheadLength = static_cast<int>(got);
            return count;
        }
        // A driver that ends an empty read at once, whatever the time-outs say, is asked
        // again after a pause (spent in the stop events), not in a spin.
        if (GetTickCount64() - started < kEmptyReadPauseMs) {
            const DWORD r = sys::Calls().WaitForMultipleObjects(
                static_cast<DWORD>(count), handles, FALSE, count > 0 ? kEmptyReadPauseMs : 0);
            if (count == 0)
                Sleep(kEmptyReadPauseMs);
            else if (r != WAIT_TIMEOUT)
                return FromWait(r, count);
        }
        // No byte: read again, until the caller's time-out.
        if (timeoutMs != kInfinite && GetTickCount64() - start >= timeoutMs)
            return kWaitTimeout;
    }
}

int SerialPort::Write(const uint8_t* buf, int len, Event* const* stops, int stopCount) {
    if (m_fd < 0)
        return Fail(ERROR_INVALID_HANDLE);
    constexpr int kMaxStops = 4;
    if (stopCount < 0 || stopCount > kMaxStops || len < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    HANDLE done = ThreadIoEvent();
    if (!done)
        return static_cast<int>(::GetLastError());
    // The write's completion comes first: a write that is done wins over a stop set meanwhile.
    HANDLE waits[kMaxStops + 1];
    waits[0] = done;
    for (int i = 0; i < stopCount; ++i)
        waits[i + 1] = reinterpret_cast<HANDLE>(stops[i]->NativeHandle());

    int sent = 0;
    while (sent < len) {
        OVERLAPPED ov{};
        ov.hEvent = done;
        ResetEvent(done);
        DWORD n = 0;
        if (!sys::Calls().WriteFile(H(m_fd), buf + sent, static_cast<DWORD>(len - sent), &n, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                return static_cast<int>(::GetLastError());
            DWORD r = sys::Calls().WaitForMultipleObjects(stopCount + 1, waits, FALSE, INFINITE);
            if (r != WAIT_OBJECT_0) {
                DWORD error = ::GetLastError();
                sys::Calls().CancelIoEx(H(m_fd), &ov); // the record must outlive the write
                sys::Calls().GetOverlappedResult(H(m_fd), &ov, &n, TRUE);
                if (r <= WAIT_OBJECT_0 + static_cast<DWORD>(stopCount))
                    return kWriteInterrupted;
                ::SetLastError(error);
                return kWriteWaitFailed;
            }
            if (!sys::Calls().GetOverlappedResult(H(m_fd), &ov, &n, FALSE))
                return static_cast<int>(::GetLastError());
        }
        if (n == 0)
            return Fail(ERROR_WRITE_FAULT); // no progress: the driver takes nothing more
        sent += static_cast<int>(n);
    }
    return 0;
}

} // namespace platform
