#pragma once
// The system's list of serial ports as the registry keeps it, with every step's outcome: what
// the portable list reports, plus the registry's own detail for diagnostics and tests.
#include <string>
#include <vector>

namespace platform::win32 {

// The key under HKEY_LOCAL_MACHINE that the serial drivers fill: value name = driver device,
// data = port name (COM3).
inline constexpr const char16_t* kSerialCommKey = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct SerialCommListing {
    // 0: every value read was a string. 2: some value had another type (the others are still
    // listed). -1: the key failed to open (failedStep 187) or to answer the query (184).
    int result = 0;
    int failedStep = 0;                // 187 or 184 when result is -1
    int error = 0;                     // the registry call's error code of that step
    int unreadValues = 0;              // values whose read failed (skipped)
    int lastReadError = 0;             // error code of the last failed value read
    unsigned otherType = 0;            // registry type of the last value that was not a string
    std::vector<std::u16string> ports; // port names in the registry's order
};

SerialCommListing ListSerialComm();

} // namespace platform::win32
