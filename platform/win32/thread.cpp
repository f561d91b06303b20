#include "platform/thread.h"

#include <windows.h>

namespace platform {

namespace {
DWORD WINAPI ThreadStart(void* self) {
    Thread::Run(static_cast<Thread*>(self));
    return 0;
}
} // namespace

int Thread::Start(Body body, void* arg) {
    Join();
    m_body = body;
    m_arg = arg;
    HANDLE h = CreateThread(nullptr, 0, ThreadStart, this, 0, nullptr);
    if (!h)
        return static_cast<int>(GetLastError());
    m_native = reinterpret_cast<uintptr_t>(h);
    m_started = true;
    return 0;
}

void Thread::Join() {
    if (!m_started)
        return;
    HANDLE h = reinterpret_cast<HANDLE>(m_native);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    m_started = false;
}

} // namespace platform
