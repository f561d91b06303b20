#pragma once
// A worker thread that runs one function with one argument and is joined by its owner.
// Starting one reports the system's error code instead of throwing, so a caller can put it
// into its own message; a thread is never killed or detached.
#include <cstdint>

namespace platform {

class Thread {
public:
    using Body = void (*)(void* arg);

    Thread() = default;
    ~Thread() { Join(); } // a running thread is waited for, never left behind
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs body(arg) on a new thread with the default stack. 0, or the system error code
    // (nothing runs then). A thread still joinable is joined first.
    int Start(Body body, void* arg);
    bool Joinable() const { return m_started; }
    // Waits for the thread to end; nothing when none was started.
    void Join();

    // The new thread's first act: the platform's start routine calls it.
    static void Run(Thread* self) { self->m_body(self->m_arg); }

private:
    Body m_body = nullptr;
    void* m_arg = nullptr;
    uintptr_t m_native = 0; // the system's thread handle
    bool m_started = false;
};

} // namespace platform
