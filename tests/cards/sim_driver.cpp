/*
 * Forks the simulator with one pipe to its stdin and one from its stdout, then talks to it line by
 * line. Until the child prints a "ready " line, m_link stays empty and Ready() is false, which is
 * how a failed start shows. Answers carry no tag saying which command they belong to, so each must
 * be read to its end before the next command is sent. Destruction stops the child before removing
 * the folder it writes to.
 */
#include "sim_driver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string SimPath() {
    return std::string(KEYVANE_BIN_DIR) + "/kx2207-sim";
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text: if 3 of 9 bytes go, the next pass sends the other
        // 6.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

SimDriver::SimDriver() {
    char dirTemplate[] = "/tmp/kv-cards-sim-XXXXXX";
    if (!mkdtemp(dirTemplate))
        return;
    m_dir = dirTemplate;
    const std::string link = m_dir + "/adapter";
    const std::string log = m_dir + "/sim.log";

    int toSim[2], fromSim[2];
    if (pipe(toSim) != 0)
        return;
    if (pipe(fromSim) != 0) {
        close(toSim[0]);
        close(toSim[1]);
        return;
    }
    // Built before the fork, so the child allocates nothing between fork and exec.
    const std::string path = SimPath();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toSim[0], 0);
        dup2(fromSim[1], 1);
        close(toSim[0]);
        close(toSim[1]);
        close(fromSim[0]);
        close(fromSim[1]);
        execl(path.c_str(), path.c_str(), "--link", link.c_str(), "--log", log.c_str(),
              static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers inherited from the test process.
        _exit(127);
    }
    close(toSim[0]);
    // While the parent held this write end, ReadLine could not see end of file when the child
    // exits.
    close(fromSim[1]);
    m_in = toSim[1];
    m_out = fromSim[0];
    if (pid < 0) {
        close(m_in);
        close(m_out);
        m_in = m_out = -1;
        return;
    }
    m_pid = pid;
    const std::string first = ReadLine();
    if (first.rfind("ready ", 0) == 0)
        m_link = first.substr(6);
}

SimDriver::~SimDriver() {
    if (m_in >= 0) {
        WriteAll(m_in, "quit\n");
        close(m_in);
    }
    if (m_pid > 0) {
        // Give it a moment to end by itself, then end it: it is our own child.
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Marks the child as reaped, so the SIGKILL below cannot hit a reused pid.
                m_pid = -1;
                break;
            }
            usleep(20000);
        }
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    if (m_out >= 0)
        close(m_out);
    if (!m_dir.empty()) {
        // rmdir removes only an empty folder, so both files go first.
        unlink((m_dir + "/adapter").c_str());
        unlink((m_dir + "/sim.log").c_str());
        rmdir(m_dir.c_str());
    }
}

std::string SimDriver::ReadLine() {
    for (;;) {
        // One read may bring several lines: from "ok\r\nframe 61\n" this call returns "ok" and the
        // rest waits in m_pending.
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
        // A simulator that stops answering fails the test instead of hanging it.
        if (poll(&pfd, 1, 10000) <= 0)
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

std::string SimDriver::Command(const std::string& line) {
    if (m_in < 0 || !WriteAll(m_in, line + "\n"))
        return "error not running";
    return ReadLine();
}

std::vector<std::string> SimDriver::Received() {
    std::vector<std::string> frames;
    if (m_in < 0 || !WriteAll(m_in, "received\n"))
        return frames;
    for (;;) {
        // The line that ends the list is consumed too, so the next Command does not take it for
        // its own answer.
        std::string line = ReadLine();
        if (line.rfind("frame ", 0) == 0)
            frames.push_back(line.substr(6));
        else if (line == "ident")
            frames.push_back(line);
        else
            break; // "ok <n>", or nothing when the simulator is gone
    }
    return frames;
}
