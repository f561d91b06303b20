#pragma once
// What the search can say about a port it passes over, beyond the error code of the open.
#include <string>

namespace platform {

// The system's text of an error code (UTF-8, one line).
std::string ErrorText(int code);

// True when `code` from SerialPort::Open means this user may not open the device at all (a
// matter of rights the desk's installer can grant), not that someone else holds it.
bool IsAccessDenied(int code);

// Who holds the port that the calling thread's last SerialPort::Open refused as in use (a
// process, a lock file), UTF-8; empty when the system said no more than the code.
std::string PortHolder();

// The reason an open of a port failed with `code`, for a trace: the system's text and, for a
// port in use, who holds it ("Device or resource busy: открыт: процесс 4242 (picocom)").
// Built from the two above, so it is the same on every system.
inline std::string OpenFailureReason(int code) {
    std::string reason = ErrorText(code);
    const std::string holder = PortHolder();
    if (!holder.empty())
        reason += ": " + holder;
    return reason;
}

} // namespace platform
