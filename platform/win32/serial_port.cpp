#include <windows.h>

#include "platform/serial_port.h"
#include "platform/win32/syscalls.h"

#include <string>

// The port is opened for overlapped I/O: the reader's wait joins a comm-event wait on the
// event character (EV_RXFLAG) with its stop events, and a write can be abandoned when a stop
// event is set. Reads take only bytes already queued, so they complete at once.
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
} // namespace

void SerialPort::Close() {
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
    COMSTAT st{};
    DWORD errors = 0;
    if (!sys::Calls().ClearCommError(H(m_fd), &errors, &st))
        return -1;
    return static_cast<int>(st.cbInQue);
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
    int queued = Queued();
    if (queued <= 0)
        return queued;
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
            return -1;
    }
    return static_cast<int>(got);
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
