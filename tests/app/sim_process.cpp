/*
 * Runs a child process over two pipes and talks to it in lines of text. Start spawns it and blocks
 * until its first line, Command then trades one request for one answer, and the destructor ends
 * and reaps it. Each read blocks until a newline or end of stream.
 */
#include "sim_process.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

bool SimProcess::Start(const std::string& link, const std::string& banner) {
    int toSim[2], fromSim[2];
    if (pipe(toSim) != 0 || pipe(fromSim) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toSim[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromSim[1], 1);
    // Were the child to keep this write end, it would never see end of file on its own stdin.
    posix_spawn_file_actions_addclose(&actions, toSim[1]);
    posix_spawn_file_actions_addclose(&actions, fromSim[0]);
    const std::string exe = std::string(KEYVANE_BIN_DIR) + "/kx2207-sim";
    const std::string log = link + ".log";
    std::vector<std::string> args = {exe, "--link", link, "--log", log};
    if (!banner.empty()) {
        args.push_back("--banner");
        args.push_back(banner);
    }
    // These pointers reach into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the child's write end closed, ReadLine meets end of file once the
    // child exits.
    close(toSim[0]);
    close(fromSim[1]);
    if (rc != 0) {
        close(toSim[1]);
        close(fromSim[0]);
        return false;
    }
    m_pid = pid;
    m_in = fdopen(toSim[1], "w");
    m_out = fdopen(fromSim[0], "r");
    m_link = link;
    // On a false return here the child may still run; the destructor ends it.
    const std::string ready = ReadLine();
    return ready.rfind("ready", 0) == 0;
}

SimProcess::~SimProcess() {
    if (m_in) {
        fputs("quit\n", m_in);
        fflush(m_in);
        fclose(m_in);
    }
    if (m_out)
        fclose(m_out);
    if (m_pid > 0) {
        int status = 0;
        // Polls for about 2 s (100 x 20 ms) before killing.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                return;
            usleep(20000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
}

std::string SimProcess::ReadLine() {
    std::string line;
    if (!m_out)
        return line;
    int c;
    while ((c = fgetc(m_out)) != EOF && c != '\n')
        line += static_cast<char>(c);
    return line;
}

std::string SimProcess::Command(const std::string& line, std::vector<std::string>* before) {
    if (!m_in)
        return "error not running";
    fputs((line + "\n").c_str(), m_in);
    fflush(m_in);
    for (;;) {
        std::string answer = ReadLine();
        // A blank line also reads as empty, so only feof tells the end.
        if (answer.empty() && feof(m_out))
            return "error ended";
        if (answer.rfind("ok", 0) == 0 || answer.rfind("error", 0) == 0)
            return answer;
        if (before)
            before->push_back(answer);
    }
}
