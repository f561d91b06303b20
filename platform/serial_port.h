#pragma once
// A serial port: open, line settings, queued-byte reads and writes, and a descriptor that an
// event wait can watch. The adapter link builds its search and working modes on it.
#include <cstdint>
#include <string>
#include <vector>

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

    // Opens `device` for reading and writing, exclusively. 0, or the system error code.
    int Open(const char16_t* device);
    // Raw 8N1, no flow control, modem lines inactive where the device has them, at `baud`;
    // `eventChar` is recorded for the reader (the POSIX driver has no event character).
    bool SetLine(unsigned baud);
    // Queue sizes where the platform has them; true where it has none to set.
    bool SetQueueSizes(unsigned in, unsigned out);
    // No read or write time-outs in the driver: reads ask only for queued bytes.
    bool ClearTimeouts();

    // Bytes waiting in the input queue, or -1 (system error in LastError()).
    int Queued() const;
    // Reads up to `len` bytes that are already queued; the count, or -1.
    int Read(uint8_t* buf, int len);
    // Writes all `len` bytes; 0, or the system error code.
    int Write(const uint8_t* buf, int len);

private:
    intptr_t m_fd = -1;
};

} // namespace platform
