#include <windows.h>

#include "platform/event.h"
#include "platform/serial_list.h"
#include "platform/win32/serial_comm.h"
#include "platform/win32/syscalls.h"

#include <string_view>

namespace platform {

namespace win32 {

SerialCommListing ListSerialComm() {
    SerialCommListing out;
    HKEY key = nullptr;
    LONG r = sys::Calls().RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                        reinterpret_cast<const wchar_t*>(kSerialCommKey), 0,
                                        KEY_QUERY_VALUE, &key);
    if (r != ERROR_SUCCESS) {
        out.result = -1;
        out.failedStep = 187;
        out.error = static_cast<int>(r);
        return out;
    }
    DWORD count = 0, longestName = 0, longestData = 0;
    r = sys::Calls().RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &count, &longestName, &longestData, nullptr, nullptr);
    if (r != ERROR_SUCCESS) {
        sys::Calls().RegCloseKey(key);
        out.result = -1;
        out.failedStep = 184;
        out.error = static_cast<int>(r);
        return out;
    }
    // Names are counted in characters (plus the terminator), data in bytes, of any length
    // (a value of another type may have an odd one). The port name is taken by its byte count,
    // so data without a terminator reads right too.
    std::wstring name(longestName + 1, L'\0');
    std::wstring data((longestData + 1) / sizeof(wchar_t) + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        r = sys::Calls().RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type,
                                       reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (r != ERROR_SUCCESS) { // also a value that grew since the query: skipped
            ++out.unreadValues;
            out.lastReadError = static_cast<int>(r);
            continue;
        }
        if (type != REG_SZ) {
            out.otherType = type;
            out.result = 2;
            continue;
        }
        std::u16string_view port(reinterpret_cast<const char16_t*>(data.data()),
                                 dataBytes / sizeof(wchar_t));
        while (!port.empty() && port.back() == 0)
            port.remove_suffix(1);
        if (!port.empty())
            out.ports.emplace_back(port);
    }
    sys::Calls().RegCloseKey(key);
    return out;
}

} // namespace win32

// The port names (COM3); SerialPort::Open turns a bare name into its device path \\.\COM3.
SerialListResult ListSerialPorts(std::vector<std::u16string>& ports) {
    win32::SerialCommListing listing = win32::ListSerialComm();
    ports = std::move(listing.ports);
    SerialListResult result;
    if (listing.result < 0) {
        result.code = listing.error;
        result.failedPath = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
        result.failedStep = listing.failedStep;
        SetLastError(listing.error);
        return result;
    }
    result.otherType = listing.result == 2;
    result.typeFound = listing.otherType;
    result.lastReadError = listing.lastReadError;
    return result;
}

} // namespace platform
