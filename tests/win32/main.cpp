// The Windows tests' entry: GoogleTest, or the second process of the instance-lock test.
#include "platform/instance_lock.h"
#include "tests/win32/win32_env.h"

#include <cwchar>
#include <gtest/gtest.h>
#include <shellapi.h>

namespace win32_test {

std::wstring ReadyEventName(DWORD parent) {
    return L"KeyvaneTestLocksReady" + std::to_wstring(parent);
}
std::wstring QuitEventName(DWORD parent) {
    return L"KeyvaneTestLocksQuit" + std::to_wstring(parent);
}

int HoldInstanceLocks(DWORD parent) {
    platform::InstanceLock locks[3];
    const char* names[] = {"KeyvaneMutex", "TessaryMutex", "DraveloMutex"};
    for (int i = 0; i < 3; ++i)
        if (locks[i].Create(names[i]) != 0)
            return 10 + i;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, ReadyEventName(parent).c_str());
    HANDLE quit = OpenEventW(SYNCHRONIZE, FALSE, QuitEventName(parent).c_str());
    if (!ready || !quit)
        return 20;
    SetEvent(ready);
    WaitForSingleObject(quit, 30000);
    // Ends holding the locks, as a crashed program would: they must not outlive the process.
    ExitProcess(0);
}

} // namespace win32_test

int main(int argc, char** argv) {
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv && wargc == 3 && std::wcscmp(wargv[1], win32_test::kHoldLocksArg) == 0)
        return win32_test::HoldInstanceLocks(std::wcstoul(wargv[2], nullptr, 10));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
