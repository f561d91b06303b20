#include "platform/instance_call.h"

#include <string>
#include <windows.h>

namespace platform {

// The running copy is brought forward by the one that was refused (see the header): nothing
// listens here.
bool InstanceCallListener::Start(std::string_view, std::function<void()>) {
    return true;
}

void InstanceCallListener::Stop() {}

namespace {

struct Search {
    std::u16string title;
    HWND found = nullptr;
};

BOOL CALLBACK Look(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() || !IsWindowVisible(window) ||
        GetWindow(window, GW_OWNER) != nullptr)
        return TRUE;
    wchar_t text[512] = {};
    const int n = GetWindowTextW(window, text, 512);
    const std::u16string got(reinterpret_cast<const char16_t*>(text), n > 0 ? size_t(n) : 0);
    const std::u16string& t = search->title;
    if (got == t || got.rfind(t + u" - ", 0) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

bool CallRunningInstance(std::string_view, std::u16string_view title) {
    Search search{std::u16string(title)};
    EnumWindows(&Look, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return false;
    if (IsIconic(search.found))
        ShowWindow(search.found, SW_RESTORE);
    // The window's own modal dialog, if one is up, is what the user has to answer.
    HWND popup = GetLastActivePopup(search.found);
    SetForegroundWindow(popup ? popup : search.found);
    return true;
}

} // namespace platform
