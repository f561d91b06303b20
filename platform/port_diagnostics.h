#pragma once
// What the search can say about a port it passes over, beyond the error code of the open.
#include <string>

namespace platform {

// The system's text of an error code (UTF-8, one line).
std::string ErrorText(int code);

// The system's own symbolic name of an error code ("EIO"), where the system names its codes
// for the people who service it; empty where it does not (there the code itself is said).
std::string ErrorName(int code);

// True when `code` from SerialPort::Open means this user may not open the device at all (a
// matter of rights the desk's installer can grant), not that someone else holds it.
bool IsAccessDenied(int code);

// Who may open a device, as its file says, and what this user has of it: the advice for a
// port that was refused follows from these, not from a guess at the system's defaults.
struct PortRights {
    bool known = false;         // the system keeps owners and modes on its devices
    std::string owner, group;   // names, or the numbers where the system has no name
    unsigned mode = 0;          // the permission bits, 0600 say
    bool userIsOwner = false;   // this process runs as the owner
    bool groupGrants = false;   // the group may read and write
    bool inGroupNow = false;    // this process has the group
    bool inGroupListed = false; // the user is listed in the group: a new login has it
};
PortRights RightsOf(const char16_t* device);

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
