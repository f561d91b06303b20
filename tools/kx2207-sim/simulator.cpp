#include "tools/kx2207-sim/simulator.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kxsim {

namespace {

AdapterModel::Millis Now() {
    return std::chrono::duration_cast<AdapterModel::Millis>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

Simulator::Simulator(Options options) : m_options(std::move(options)), m_model(m_options.banner) {
    m_model.SetLog([this](const std::string& text) { Log(text); });
}

Simulator::~Simulator() {
    Stop();
}

void Simulator::Log(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMu);
    if (m_logOff)
        return;
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    FILE* f = m_logFile ? m_logFile : stderr;
    std::fprintf(f, "%02d:%02d:%02d.%03d kx2207-sim %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
                 text.c_str());
    std::fflush(f);
}

bool Simulator::OpenDevice(std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        CloseDevice(false);
        return false;
    };
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slaveName = name;
    termios t{};
    if (tcgetattr(m_master, &t) != 0)
        return fail("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(m_master, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slave < 0)
        return fail("open slave");
    int flags = fcntl(m_master, F_GETFL);
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    // The link appears whole: made under a temporary name, then renamed over the path.
    std::string tmp = m_options.link + ".tmp" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(name, tmp.c_str()) != 0)
        return fail("symlink");
    if (rename(tmp.c_str(), m_options.link.c_str()) != 0) {
        unlink(tmp.c_str());
        return fail("rename");
    }
    m_model.ResetLine();
    Log("device " + m_slaveName + " at " + m_options.link);
    return true;
}

void Simulator::CloseDevice(bool removeLink) {
    if (removeLink && !m_slaveName.empty()) {
        // Only our own link: the path may meanwhile belong to someone else.
        char target[256];
        ssize_t n = readlink(m_options.link.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            if (m_slaveName == target)
                unlink(m_options.link.c_str());
        }
    }
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    m_slave = m_master = -1;
    // What the device had still to say goes with it.
    m_pending.clear();
    m_model.ResetLine();
}

bool Simulator::Start(std::string* error) {
    if (m_running)
        return true;
    if (m_options.link.empty()) {
        if (error)
            *error = "no link path";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_logMu);
        m_logOff = m_options.log == "-" || m_options.log == "none";
        if (!m_logOff && !m_options.log.empty()) {
            m_logFile = std::fopen(m_options.log.c_str(), "a");
            if (!m_logFile) {
                if (error)
                    *error = "log " + m_options.log + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        if (error)
            *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    if (!OpenDevice(error)) {
        close(m_wake);
        m_wake = -1;
        return false;
    }
    m_stopping = false;
    m_running = true;
    m_thread = std::thread(&Simulator::Serve, this);
    return true;
}

void Simulator::Stop() {
    if (m_running) {
        m_stopping = true;
        uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_taskMu);
        m_running = false;
        // A task handed over as the server ended still runs, so its caller does not hang.
        if (m_task) {
            m_task();
            m_task = nullptr;
            ++m_tasksDone;
            m_taskCv.notify_all();
        }
    }
    CloseDevice(true);
    if (m_wake >= 0)
        close(m_wake);
    m_wake = -1;
    std::lock_guard<std::mutex> lock(m_logMu);
    if (m_logFile)
        std::fclose(m_logFile);
    m_logFile = nullptr;
}

void Simulator::RunInServer(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(m_taskMu);
    if (!m_running) {
        task();
        return;
    }
    // One task at a time: a second caller waits until the first one's task has run.
    m_taskCv.wait(lock, [&] { return !m_task || !m_running; });
    if (!m_running) {
        task();
        return;
    }
    m_task = task;
    const uint64_t mine = ++m_tasksGiven;
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_taskCv.wait(lock, [&] { return m_tasksDone >= mine; });
}

void Simulator::ServiceWake() {
    uint64_t value;
    while (read(m_wake, &value, sizeof value) == sizeof value) {
    }
    std::lock_guard<std::mutex> lock(m_taskMu);
    if (m_task) {
        m_task();
        m_task = nullptr;
        ++m_tasksDone;
        m_taskCv.notify_all();
    }
}

void Simulator::Serve() {
    while (!m_stopping) {
        const int wait = WritePending();
        // While an answer is on its way, what the station writes waits in the line.
        const bool listen = m_master >= 0 && m_pending.empty();
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_master, POLLIN, 0}};
        int n = poll(fds, listen ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Log(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents) {
            ServiceWake();
            continue; // the device may have changed
        }
        if (listen && fds[1].revents)
            ReadStation();
    }
}

void Simulator::ReadStation() {
    uint8_t buf[4096];
    ssize_t got = read(m_master, buf, sizeof buf);
    if (got > 0) {
        for (ReplyChunk& chunk : m_model.OnStationBytes(buf, static_cast<size_t>(got), Now()))
            m_pending.push_back(std::move(chunk));
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        // Cannot happen while we hold the slave open; do not spin if it does.
        Log(std::string("read: ") + std::strerror(errno));
        poll(nullptr, 0, 50);
    }
}

int Simulator::WritePending() {
    const AdapterModel::Millis now = Now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
        const ReplyChunk& chunk = m_pending.front();
        Log("-> " + Hex(chunk.bytes) + (chunk.note.empty() ? "" : " " + chunk.note));
        WriteAll(chunk.bytes.data(), chunk.bytes.size());
        m_pending.pop_front();
    }
    if (m_pending.empty())
        return -1;
    return static_cast<int>((m_pending.front().due - now).count());
}

bool Simulator::WriteAll(const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length && m_master >= 0) {
        ssize_t n = write(m_master, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        Log("write failed: " + std::string(std::strerror(errno)) + ", " +
            std::to_string(length - done) + " bytes not sent");
        return false;
    }
    return done == length;
}

bool Simulator::Inject(const std::vector<uint8_t>& bytes) {
    bool ok = false;
    RunInServer([&] {
        Log("-> " + Hex(bytes) + " (unsolicited)");
        ok = WriteAll(bytes.data(), bytes.size());
    });
    return ok;
}

std::vector<ReceivedFrame> Simulator::Received() {
    std::vector<ReceivedFrame> frames;
    RunInServer([&] { frames = m_model.Received(); });
    return frames;
}

std::string Simulator::Execute(const std::string& line) {
    std::string answer;
    RunInServer([&] { answer = ExecuteControl(line, m_model, *this); });
    return answer;
}

bool Simulator::Unplug() {
    if (m_master < 0)
        return false;
    Log("unplug");
    CloseDevice(true);
    return true;
}

bool Simulator::Plug(std::string* error) {
    CloseDevice(true);
    Log("plug");
    return OpenDevice(error);
}

bool Simulator::ReadFile(const std::string& path, std::string& text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

} // namespace kxsim
