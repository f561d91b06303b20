// Signals reach the program through a pipe: the handler only writes the signal's number into
// it (all a signal handler may safely do), and a thread of the watch reads it and tells the
// program, outside the handler.
#include "platform/session_end.h"

#include "platform/posix/wait_readable.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int g_pipe[2] = {-1, -1};
int g_stop[2] = {-1, -1};
std::thread g_thread;
SessionEndHandler g_handler;
std::mutex g_mutex;

extern "C" void OnSignal(int sig) {
    const int saved = errno;
    // The next one of these, whichever it is, ends the program as it would without the watch
    // (sigaction and write are among the calls a handler may make).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int watched : kSignals)
        sigaction(watched, &dfl, nullptr);
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

std::u16string SignalName(int sig) {
    switch (sig) {
    case SIGTERM:
        return u"SIGTERM";
    case SIGHUP:
        return u"SIGHUP";
    case SIGINT:
        return u"SIGINT";
    default:
        return u"signal";
    }
}

void Watch() {
    while (posix::WaitReadable(g_pipe[0], g_stop[0])) {
        unsigned char byte = 0;
        if (read(g_pipe[0], &byte, 1) != 1)
            continue;
        SessionEndHandler handler;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            handler = std::move(g_handler); // told once
            g_handler = nullptr;
        }
        if (handler)
            handler(SignalName(byte));
    }
}

void ClosePair(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace

bool StartSessionEndWatch(SessionEndHandler handler) {
    if (g_thread.joinable())
        return false;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (pipe2(g_stop, O_CLOEXEC) != 0) {
        ClosePair(g_pipe);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_handler = std::move(handler);
    }
    g_thread = std::thread(Watch);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        sigaction(sig, &sa, nullptr);
    return true;
}

void SessionEndDone() {}

void StopSessionEndWatch() {
    if (!g_thread.joinable())
        return;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : kSignals)
        sigaction(sig, &dfl, nullptr);
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(g_stop[1], &byte, 1);
    g_thread.join();
    ClosePair(g_pipe);
    ClosePair(g_stop);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = nullptr;
}

} // namespace platform
