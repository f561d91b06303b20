#pragma once
// Every Win32 call that the serial port, the reader's comm-event wait and the registry's port
// list make goes through one table, so a test can put a model of the serial driver behind
// them, or make one call fail, without touching production code. Production code calls
// sys::Calls().ReadFile(...); the table holds the real functions unless a test has replaced
// a member.
//
// Members are plain function pointers, read without synchronisation on every call. A test
// replaces them only while no worker thread of the link runs (before it starts the threads,
// restoring them after it has joined them): the thread start and the join order the change
// against every read, so the working path needs no atomics.
#include <windows.h>

namespace platform::sys {

struct Win32Calls {
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::CloseHandle) CloseHandle;
    decltype(&::GetCommState) GetCommState;
    decltype(&::SetCommState) SetCommState;
    decltype(&::GetCommTimeouts) GetCommTimeouts;
    decltype(&::SetCommTimeouts) SetCommTimeouts;
    decltype(&::SetupComm) SetupComm;
    decltype(&::SetCommMask) SetCommMask;
    decltype(&::WaitCommEvent) WaitCommEvent;
    decltype(&::ClearCommError) ClearCommError;
    decltype(&::PurgeComm) PurgeComm;
    decltype(&::EscapeCommFunction) EscapeCommFunction;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::GetOverlappedResult) GetOverlappedResult;
    decltype(&::CancelIoEx) CancelIoEx;
    decltype(&::WaitForMultipleObjects) WaitForMultipleObjects;
    decltype(&::RegOpenKeyExW) RegOpenKeyExW;
    decltype(&::RegQueryInfoKeyW) RegQueryInfoKeyW;
    decltype(&::RegEnumValueW) RegEnumValueW;
    decltype(&::RegCloseKey) RegCloseKey;
};

// The table in force.
Win32Calls& Calls();
// Puts the real functions back into every member.
void ResetCalls();

} // namespace platform::sys
