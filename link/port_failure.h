#pragma once
// The words for why an open of a port failed, from what the platform found (the system's text of
// the code and who holds the port).
#include "platform/port_diagnostics.h"

#include <string>

// Who holds the port, UTF-8 ("открыт: процесс 4242 (picocom)"); empty for PortHold::None.
std::string PortHolderText(const platform::PortHold& hold);

// The reason an open of a port failed with `code`, for a trace: the system's text and, for a
// port in use, who holds it ("Device or resource busy: открыт: процесс 4242 (picocom)").
// Reads the calling thread's platform::PortHolder(), so it is the same on every system.
std::string OpenFailureReason(int code);

// For a port this user may not open: a line that names the device's owner, group and mode
// and says what grants the access given those ("\nНет доступа к порту … (владелец root,
// группа root, права 0600): …"). Empty where the system keeps no rights on its devices.
std::u16string AccessAdviceText(const char16_t* port, const platform::PortRights& rights);
