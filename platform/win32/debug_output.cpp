#include <windows.h>

#include "platform/debug_output.h"

#include <cstdio>
#include <string>

namespace platform {

// The line goes to the debugger's output and also to standard error, where a test run or a
// console shows it. Each goes out in one call, so lines of two threads never mix.
void DebugOutput(std::string_view line) {
    if (line.empty())
        return;
    int n = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0);
    if (n > 0) {
        std::wstring wide(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), wide.data(), n);
        OutputDebugStringW(wide.c_str());
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

LocalTime NowLocal() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

} // namespace platform
