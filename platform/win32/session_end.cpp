// The system tells every top-level window that the session ends: a hidden window on a thread
// of the watch's own receives WM_QUERYENDSESSION and WM_ENDSESSION whatever the program's
// own windows are doing (a modal box, a busy handler). At WM_ENDSESSION the session ends as
// soon as the answer is given, so the answer waits until the program has closed as its close
// box does, or at most kSessionEndHoldMs.
#include <windows.h>

#include "platform/session_end.h"

#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr wchar_t kClassName[] = L"KeyvaneSessionEndWatch";

std::thread g_thread;
std::mutex g_mutex;
SessionEndHandler g_handler;
HWND g_window = nullptr;
HANDLE g_ready = nullptr; // the watch's window exists (or failed)
HANDLE g_done = nullptr;  // the program has closed

void Tell(const std::u16string& why) {
    SessionEndHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = std::move(g_handler);
        g_handler = nullptr;
    }
    if (handler)
        handler(why);
}

LRESULT CALLBACK WatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_QUERYENDSESSION:
        return TRUE; // nothing here keeps the session from ending: the writes get their grace
    case WM_ENDSESSION:
        if (wParam) {
            Tell(u"WM_ENDSESSION");
            WaitForSingleObject(g_done, kSessionEndHoldMs);
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void Watch() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = WatchProc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);
    // A top-level window that is never shown: message-only windows get no session messages.
    g_window = CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                               module, nullptr);
    SetEvent(g_ready);
    if (!g_window)
        return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_window = nullptr;
    UnregisterClassW(kClassName, module);
}

} // namespace

bool StartSessionEndWatch(SessionEndHandler handler) {
    if (g_thread.joinable())
        return false;
    g_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_ready || !g_done) {
        if (g_ready)
            CloseHandle(g_ready);
        if (g_done)
            CloseHandle(g_done);
        g_ready = g_done = nullptr;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_handler = std::move(handler);
    }
    g_thread = std::thread(Watch);
    WaitForSingleObject(g_ready, INFINITE);
    if (!g_window) {
        g_thread.join();
        StopSessionEndWatch();
        return false;
    }
    return true;
}

void SessionEndDone() {
    if (g_done)
        SetEvent(g_done);
}

void StopSessionEndWatch() {
    SessionEndDone(); // a thread held at WM_ENDSESSION lets go before it is joined
    if (g_thread.joinable()) {
        if (g_window)
            PostMessageW(g_window, WM_CLOSE, 0, 0);
        g_thread.join();
    }
    for (HANDLE* h : {&g_ready, &g_done}) {
        if (*h)
            CloseHandle(*h);
        *h = nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = nullptr;
}

} // namespace platform
