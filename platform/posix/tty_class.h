#pragma once
// Which tty devices of the system's tty class are serial ports worth trying.
#include <string>

namespace platform::posix {

// True when `name` (ttyS*, ttyUSB*, ttyACM*) in `classDir` (/sys/class/tty) has a driver
// behind it, and, for a ttyS, a UART: the kernel makes ttyS devices for every possible port,
// and one whose serial type is 0 (unknown) has no hardware.
bool IsRealSerialPort(const std::string& classDir, const std::string& name);

} // namespace platform::posix
