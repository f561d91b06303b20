#include "platform/port_watch.h"

namespace platform {

// Without a window there is no device-change message to wait for: the caller compares the
// port list (the registry's list of serial ports, cheap to read) every period instead.
PortWatch::PortWatch() = default;

PortWatch::~PortWatch() = default;

void PortWatch::WatchFolder(const std::string&) {}

std::vector<std::u16string> PortWatch::Drain() {
    return {};
}

unsigned PortWatch::ComparePeriodMs() {
    return 500;
}

} // namespace platform
