#include "tests/support/sim_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int kAnswerLimitMs = 10000;
}

bool SimProcess::Start(const std::string& link, const std::string& banner) {
    if (m_pid > 0)
        return false;
    // A simulator that has ended fails the next write; it does not end the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    int toSim[2], fromSim[2];
    if (pipe2(toSim, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromSim, O_CLOEXEC) != 0) {
        close(toSim[0]);
        close(toSim[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toSim[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromSim[1], 1);
    const std::string exe = std::string(KEYVANE_BIN_DIR) + "/kx2207-sim";
    std::vector<std::string> args = {exe, "--link", link, "--log", link + ".log"};
    if (!banner.empty()) {
        args.push_back("--banner");
        args.push_back(banner);
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toSim[0]);
    close(fromSim[1]);
    if (rc != 0) {
        close(toSim[1]);
        close(fromSim[0]);
        return false;
    }
    m_pid = pid;
    m_in = toSim[1];
    m_out = fromSim[0];
    m_link = link;
    m_ready = ReadLine();
    return m_ready.rfind("ready ", 0) == 0;
}

SimProcess::~SimProcess() {
    if (m_in >= 0) {
        if (m_pid > 0)
            Write("quit\n");
        close(m_in);
    }
    if (m_pid > 0 && Wait(2000) == -1 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
}

bool SimProcess::Write(const std::string& text) {
    size_t done = 0;
    while (m_in >= 0 && done < text.size()) {
        ssize_t n = write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return m_in >= 0;
}

std::string SimProcess::ReadLine() {
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        if (m_out < 0)
            return {};
        pollfd pfd{m_out, POLLIN, 0};
        const int ready = poll(&pfd, 1, kAnswerLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        m_pending.append(buf, static_cast<size_t>(n));
    }
}

std::string SimProcess::Command(const std::string& line, std::vector<std::string>* before) {
    if (!Write(line + "\n"))
        return "error not running";
    for (;;) {
        std::string answer = ReadLine();
        if (answer.empty())
            return "error no answer";
        if (answer.rfind("ok", 0) == 0 || answer.rfind("error", 0) == 0)
            return answer;
        if (before)
            before->push_back(answer);
    }
}

std::vector<std::string> SimProcess::Received() {
    std::vector<std::string> lines, frames;
    if (Command("received", &lines).rfind("ok", 0) != 0)
        return frames;
    for (const std::string& line : lines)
        frames.push_back(line.rfind("frame ", 0) == 0 ? line.substr(6) : line);
    return frames;
}

int SimProcess::Wait(int limitMs) {
    if (m_pid <= 0)
        return -1;
    for (int waited = 0; waited <= limitMs; waited += 20) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return status;
        }
        usleep(20000);
    }
    return -1;
}
