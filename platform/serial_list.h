#pragma once
// The serial ports the system knows, in the system's order.
//
// POSIX: KEYVANE_PORTS (device paths separated by ':'), when set, is the list, in that order,
// replacing enumeration. Otherwise /dev/serial/by-id/* (sorted by name), then the
// /dev/ttyS*, ttyUSB*, ttyACM* devices that have a driver (/sys/class/tty/X/device exists)
// and, for a ttyS, a UART (its serial type is known), each device once: a by-id link and its target
// are one port, shown by the by-id name.
#include <string>
#include <vector>

namespace platform {

struct SerialListResult {
    int code = 0;           // 0, or the system error code of the failed enumeration
    std::string failedPath; // what could not be read (UTF-8) when code != 0
    // Where the system's list has more to say (the Win32 registry list), for the messages of
    // CPort::ListPorts; POSIX leaves the defaults.
    int failedStep = 187;   // message id of the failed step when code != 0 (187 or 184)
    bool otherType = false; // an entry was not a port name: listed the rest (result 2)
    unsigned typeFound = 0; // the kind of the last such entry (registry type)
    int lastReadError = 0;  // error code of the last entry that could not be read (skipped)
};

// Fills `ports` with device paths (UTF-16, kept whole however long).
SerialListResult ListSerialPorts(std::vector<std::u16string>& ports);

} // namespace platform
