#include "platform/win32/syscalls.h"

namespace platform::sys {

namespace {
// The imported functions' addresses are only known once the program is loaded, so the table
// is filled on first use rather than as a constant.
Win32Calls Real() {
    return {
        .CreateFileW = &::CreateFileW,
        .CloseHandle = &::CloseHandle,
        .GetCommState = &::GetCommState,
        .SetCommState = &::SetCommState,
        .GetCommTimeouts = &::GetCommTimeouts,
        .SetCommTimeouts = &::SetCommTimeouts,
        .SetupComm = &::SetupComm,
        .SetCommMask = &::SetCommMask,
        .WaitCommEvent = &::WaitCommEvent,
        .ClearCommError = &::ClearCommError,
        .PurgeComm = &::PurgeComm,
        .EscapeCommFunction = &::EscapeCommFunction,
        .ReadFile = &::ReadFile,
        .WriteFile = &::WriteFile,
        .GetOverlappedResult = &::GetOverlappedResult,
        .CancelIoEx = &::CancelIoEx,
        .WaitForMultipleObjects = &::WaitForMultipleObjects,
        .RegOpenKeyExW = &::RegOpenKeyExW,
        .RegQueryInfoKeyW = &::RegQueryInfoKeyW,
        .RegEnumValueW = &::RegEnumValueW,
        .RegCloseKey = &::RegCloseKey,
    };
}
} // namespace

Win32Calls& Calls() {
    static Win32Calls calls = Real(); // also when a static constructor makes the first call
    return calls;
}
void ResetCalls() {
    Calls() = Real();
}

} // namespace platform::sys
