#include <windows.h>

#include "platform/port_diagnostics.h"

namespace platform {

PortRights RightsOf(const char16_t*) {
    return {}; // a port's rights are the driver's: the error code says it all
}

std::string ErrorName(int) {
    return {}; // the port's messages say the code with the call that failed
}

std::string ErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        DWORD len = n;
        while (len > 0 &&
               (text[len - 1] == L'\r' || text[len - 1] == L'\n' || text[len - 1] == L' '))
            --len; // the system ends its texts with a line break
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0,
                                              nullptr, nullptr);
        if (bytes > 0) {
            out.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), out.data(), bytes, nullptr,
                                nullptr);
        }
    }
    if (text)
        LocalFree(text);
    return out;
}

// A COM port in use answers ERROR_ACCESS_DENIED as well: no code tells rights apart there.
bool IsAccessDenied(int) {
    return false;
}

PortHold PortHolder() {
    return {}; // no lock files to read, no holder to name: the code says it all
}

} // namespace platform
