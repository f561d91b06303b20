#pragma once
// A serial port: open, line settings, queued-byte reads and writes, and a descriptor that an
// event wait can watch. The adapter link builds its search and working modes on it.
//
// POSIX: the device is opened non-blocking (a port without carrier never blocks), claimed
// with TIOCEXCL and an exclusive flock (root passes TIOCEXCL, not the lock) and a UUCP lock
// file, refused while another program's lock file or open descriptor holds it
// (platform/posix/port_claim.h), and put in raw mode. Every failing call leaves its system error
// code in platform::LastError().
#include "platform/event.h"

#include <atomic>
#include <cstdint>

namespace platform {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort() { Close(); }
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    intptr_t NativeHandle() const { return m_fd; }
    void Close();

    // Opens `device` (a terminated device path) for reading and writing, exclusively.
    // 0, or the system error code (EBUSY when another program holds the port:
    // platform::PortHolder() tells who).
    int Open(const char16_t* device);
    // Raw 8N1, no flow control, receiver on, modem control ignored, DTR and RTS inactive where
    // the device has them, at `baud` (any rate, 256000 included). Pending input is dropped.
    bool SetLine(unsigned baud);
    // Queue sizes where the platform has them; where it has none, whether the port is usable.
    bool SetQueueSizes(unsigned in, unsigned out);
    // No read or write time-outs in the driver: reads ask only for queued bytes.
    bool ClearTimeouts();

    // Bytes waiting in the input queue, or -1 (system error in LastError()). A device that
    // went away fails here (EIO).
    int Queued() const;
    // True when the device reports a hang-up or an error condition (it went away).
    bool HungUp() const;
    // Reads up to `len` bytes that are already queued; the count, or -1.
    int Read(uint8_t* buf, int len);

    static constexpr int kWriteInterrupted = -1;
    static constexpr int kWriteWaitFailed = -2;
    // Writes all `len` bytes. While the driver cannot take more, waits until it can or one of
    // `stops` is signalled. 0 written; kWriteInterrupted; kWriteWaitFailed (code in
    // LastError()); otherwise the system error code of the failed write.
    int Write(const uint8_t* buf, int len, Event* const* stops = nullptr, int stopCount = 0);

private:
    // Atomic: the reader opens the port while the poller may already test it, and the last
    // worker thread closes it.
    std::atomic<int> m_fd{-1};
};

} // namespace platform
