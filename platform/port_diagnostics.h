#pragma once
// What the search can say about a port it passes over, beyond the error code of the open.
#include <string>

namespace platform {

// The system's text of an error code (UTF-8, one line).
std::string ErrorText(int code);

// True when `code` from SerialPort::Open means this user may not open the device at all (a
// matter of rights the desk's installer can grant), not that someone else holds it.
bool IsAccessDenied(int code);

// Who holds the port that the calling thread's last SerialPort::Open refused as in use, as the
// system found it; the words for it are the link's (link/port_failure.h).
struct PortHold {
    enum Kind {
        None,                  // the system said no more than the code
        LockFileUnreadable,    // a lock file that cannot be read (`error` says why)
        LockFileOfProcess,     // a lock file of a live process (`pid`, `processName`)
        LockFileOfThisProcess, // a lock file this process holds for another open of the port
        OpenInProcess,         // the device open in another process, without a lock file
    } kind = None;
    std::string lockFile;    // the lock file's path, for the lock file kinds
    std::string error;       // the system's text of why the lock file cannot be read
    int pid = 0;             // the holding process
    std::string processName; // its name, UTF-8; empty when the system does not say
};
PortHold PortHolder();

} // namespace platform
