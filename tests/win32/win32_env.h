#pragma once
// What the Windows tests share: whether Wine runs them, wide-text helpers, the child-process
// mode of the test program.
#include <windows.h>

#include <string>

namespace win32_test {

// Wine's ntdll exports its version; Windows' does not.
inline bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

inline const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}
inline std::u16string U(const wchar_t* s) {
    return reinterpret_cast<const char16_t*>(s);
}

// The test program started again as a second process: holds the three instance locks until
// told to go (main.cpp). The argument names the events of the handshake.
inline constexpr const wchar_t* kHoldLocksArg = L"--hold-instance-locks";
std::wstring ReadyEventName(DWORD parent);
std::wstring QuitEventName(DWORD parent);
int HoldInstanceLocks(DWORD parent);

} // namespace win32_test
