#include "platform/instance_call.h"

#include "platform/instance_lock.h"
#include "platform/posix/lock_folder.h"
#include "platform/posix/wait_readable.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// The call's socket beside the instance lock; false when the path does not fit an address.
bool CallAddress(std::string_view name, sockaddr_un& address) {
    if (!IsValidLockName(name))
        return false;
    std::string folder =
        posix::ChooseLockFolder(std::getenv("XDG_RUNTIME_DIR"),
                                "/run/user/" + std::to_string(geteuid()), std::getenv("TMPDIR"));
    if (folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    const std::string path = folder + std::string(name) + ".call";
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

} // namespace

struct InstanceCallListener::State {
    int listening = -1;
    int stop[2] = {-1, -1};
    std::string path;
    std::function<void()> onCall;
    std::thread thread;

    void Run() {
        while (posix::WaitReadable(listening, stop[0])) {
            const int caller = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller < 0)
                continue;
            const bool heard = SameUser(caller);
            close(caller);
            if (heard && onCall)
                onCall();
        }
    }
};

bool InstanceCallListener::Start(std::string_view name, std::function<void()> onCall) {
    Stop();
    sockaddr_un address;
    if (!CallAddress(name, address))
        return false;
    auto* state = new State;
    state->path = address.sun_path;
    state->onCall = std::move(onCall);
    // A socket left by a copy that ended without its clean-up: this process holds the lock now,
    // so nobody listens there. Anything that is no socket is left alone.
    struct stat st {};
    if (lstat(state->path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        unlink(state->path.c_str());
    state->listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool ok =
        state->listening >= 0 &&
        bind(state->listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        chmod(state->path.c_str(), 0600) == 0 && listen(state->listening, 4) == 0 &&
        pipe2(state->stop, O_CLOEXEC) == 0;
    if (!ok) {
        if (state->listening >= 0)
            close(state->listening);
        if (state->stop[0] >= 0)
            close(state->stop[0]);
        delete state;
        return false;
    }
    state->thread = std::thread([state] { state->Run(); });
    m_state = state;
    return true;
}

void InstanceCallListener::Stop() {
    if (!m_state)
        return;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(m_state->stop[1], &byte, 1);
    m_state->thread.join();
    close(m_state->listening);
    close(m_state->stop[0]);
    close(m_state->stop[1]);
    unlink(m_state->path.c_str());
    delete m_state;
    m_state = nullptr;
}

bool CallRunningInstance(std::string_view name, std::u16string_view) {
    sockaddr_un address;
    if (!CallAddress(name, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reached =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return reached;
}

} // namespace platform
