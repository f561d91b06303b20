#pragma once
// A model of the Windows serial driver and of the registry's port list, put behind the
// platform layer's table of Win32 calls for as long as it exists. Wine's own serial driver
// never reports the event character and fails comm waits on a pseudo-terminal; this model
// behaves as the system's driver does for the calls the link makes:
//  - CreateFileW on \\.\COMn (or COMn): a port that is open already is refused with
//    ERROR_ACCESS_DENIED, one that does not exist (or was unplugged) with ERROR_FILE_NOT_FOUND;
//  - overlapped ReadFile completes at once when the queue holds what was asked for (or the
//    time-outs say to return at once), otherwise when enough has arrived or the total time-out
//    runs out; overlapped WriteFile hands the bytes to the device and completes a moment
//    later (or at once, when asked);
//  - WaitCommEvent ends with the events of its mask that happened: EV_RXCHAR for any byte,
//    EV_RXFLAG when the DCB's event character arrived; events before the wait are kept;
//    SetCommMask ends a pending wait with an empty mask;
//  - ClearCommError counts the input queue (bytes beyond the queue size set by SetupComm are
//    lost, CE_RXOVER); PurgeComm clears and aborts; CancelIoEx and CloseHandle abort what is
//    pending (ERROR_OPERATION_ABORTED);
//  - a device removed while the port is open (a USB adapter pulled out): what is pending ends
//    with ERROR_OPERATION_ABORTED and every later call on the handle fails with
//    ERROR_BAD_COMMAND, as the USB serial drivers do; the port leaves the registry's list.
// Calls on handles the model did not make go to the real functions.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace win32_test {

class SerialDriverModel {
public:
    using Millis = std::chrono::milliseconds;
    // Bytes the device sends, due at `due` on the driver's clock.
    struct Chunk {
        Millis due{0};
        std::vector<uint8_t> bytes;
    };
    // The device behind a port: it gets what the station writes (at `now` on the driver's
    // clock) and answers with chunks. Called outside the driver's lock, on the writing thread.
    using Device =
        std::function<std::vector<Chunk>(const uint8_t* data, size_t length, Millis now)>;

    SerialDriverModel();  // takes over the Win32 calls
    ~SerialDriverModel(); // gives them back; ports still open are closed
    SerialDriverModel(const SerialDriverModel&) = delete;
    SerialDriverModel& operator=(const SerialDriverModel&) = delete;

    // A port named `name` (COM5) with `device` behind it; listed in the registry in the order
    // ports are added.
    void AddPort(const std::u16string& name, Device device);
    // The device is pulled out / put back.
    void Unplug(const std::u16string& name);
    void Plug(const std::u16string& name);
    // Bytes from the device that arrive now, outside any exchange.
    void Inject(const std::u16string& name, const std::vector<uint8_t>& bytes);
    // Ends a pending WaitCommEvent on the port with ERROR_OPERATION_ABORTED.
    bool AbortWait(const std::u16string& name);
    // The port's driver does not wait for comm events: every WaitCommEvent is taken and ends
    // at once with `error` (Wine's serial ports: ERROR_OPERATION_ABORTED), or is refused with
    // it when `refused` (a driver without the call). 0: waits as the system's driver does.
    void FailCommWaits(const std::u16string& name, DWORD error, bool refused = false);
    // The port's driver refuses this rate in SetCommState (ERROR_INVALID_PARAMETER).
    void RejectBaud(const std::u16string& name, DWORD baud);
    // Writes complete inside WriteFile instead of a moment later.
    void SetWritesCompleteAtOnce(bool on);

    // The registry's list: the key may be missing (RegOpenKeyExW fails), and values of
    // other types may stand after the ports' values.
    void SetListMissing(bool missing);
    // The list names these ports, in this order, whether they exist or not (by default: the
    // ports present, in the order they were added).
    void SetListedPorts(const std::vector<std::u16string>& names);
    void ClearListedPorts();
    void AddListValue(const std::u16string& name, DWORD type, const std::vector<uint8_t>& data);

    // What the station set on the port, for tests (a port never opened has the defaults).
    DCB State(const std::u16string& name);
    COMMTIMEOUTS Timeouts(const std::u16string& name);
    DWORD Mask(const std::u16string& name);
    bool IsOpen(const std::u16string& name);

    Millis Now() const;

    // The driver's side of the calls, reached through the table.
    struct Impl;

private:
    std::unique_ptr<Impl> m;
};

} // namespace win32_test
