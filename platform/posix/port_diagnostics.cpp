#include "platform/port_diagnostics.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string ErrorText(int code) {
    char buf[256];
    // GNU strerror_r returns its text, which need not be in buf.
    return strerror_r(code, buf, sizeof buf);
}

bool IsAccessDenied(int code) {
    return code == EACCES || code == EPERM;
}

} // namespace platform
