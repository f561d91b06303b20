#pragma once
// Runs kv-lock-holder, the second program that holds the locker file's lock, from a test:
// Start returns once the lock is held, WaitReleased once it has been let go.
#include <chrono>
#include <cstdio>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class LockHolder {
public:
    using Clock = std::chrono::steady_clock;

    LockHolder() = default;
    ~LockHolder() { Stop(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // `mode`: "exclusive", "immediate" or "select". True once the lock is held. `sql`, when
    // not empty, runs inside an exclusive or immediate hold and is committed at its end.
    bool Start(const std::string& file, const std::string& mode, int holdMs,
               const std::string& sql = {}) {
        Stop();
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string ms = std::to_string(holdMs);
        const char* program = KV_LOCK_HOLDER;
        char* argv[] = {const_cast<char*>(program),
                        const_cast<char*>(file.c_str()),
                        const_cast<char*>(mode.c_str()),
                        const_cast<char*>(ms.c_str()),
                        sql.empty() ? nullptr : const_cast<char*>(sql.c_str()),
                        nullptr};
        const int rc = posix_spawn(&m_pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (rc != 0) {
            close(pipeFds[0]);
            m_pid = -1;
            return false;
        }
        m_out = fdopen(pipeFds[0], "r");
        if (!ReadWord("held"))
            return false;
        m_held = Clock::now();
        return true;
    }

    // Blocks until the holder has let go; the moment it said so.
    Clock::time_point WaitReleased() {
        if (m_out && ReadWord("released"))
            m_released = Clock::now();
        Reap();
        return m_released;
    }
    Clock::time_point Held() const { return m_held; }

    // Ends the holder (when it still runs) and waits for it.
    void Stop() {
        if (m_pid > 0)
            kill(m_pid, SIGTERM);
        Reap();
    }

private:
    bool ReadWord(const char* word) {
        char line[64];
        if (!m_out || !std::fgets(line, sizeof line, m_out))
            return false;
        return std::string(line) == std::string(word) + "\n";
    }
    void Reap() {
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_out) {
            std::fclose(m_out);
            m_out = nullptr;
        }
    }

    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    Clock::time_point m_held{}, m_released{};
};
