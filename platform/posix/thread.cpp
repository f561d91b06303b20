#include "platform/thread.h"

#include "platform/posix/syscalls.h"

#include <cstring>

namespace platform {

namespace {
static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread id fits the handle");
} // namespace

int Thread::Start(Body body, void* arg) {
    Join();
    m_body = body;
    m_arg = arg;
    pthread_t id;
    // Captureless, so it converts to the start routine pthread_create takes.
    auto start = [](void* self) -> void* {
        Run(static_cast<Thread*>(self));
        return nullptr;
    };
    if (int code = sys::Calls().pthread_create(&id, nullptr, start, this); code != 0)
        return code; // pthread_create returns its error instead of setting errno
    std::memcpy(&m_native, &id, sizeof id);
    m_started = true;
    return 0;
}

void Thread::Join() {
    if (!m_started)
        return;
    pthread_t id;
    std::memcpy(&id, &m_native, sizeof id);
    sys::Calls().pthread_join(id, nullptr);
    m_started = false;
}

} // namespace platform
