// The session-end watch in a child process of its own: the first signal is told to the
// program, and any second one of the watched signals ends the program at once, whichever
// signal came first.
#include "platform/session_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit status of a child that starts the watch, takes `first` (which must be told) and then
// `second`; 0 when the second signal did not end it.
int RunChild(int first, int second) {
    int told[2];
    if (pipe(told) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(told[0]);
        const int fd = told[1];
        platform::StartSessionEndWatch([fd](const std::u16string&) {
            const char byte = 1;
            [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
        });
        raise(first);
        // The program is closing now: the watch's thread tells it, then the second one comes.
        for (int i = 0; i < 200; ++i)
            usleep(10000);
        _exit(0);
    }
    close(told[1]);
    char byte = 0;
    const bool wasTold = read(told[0], &byte, 1) == 1;
    close(told[0]);
    kill(pid, second);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!wasTold)
        return -2;
    return status;
}

TEST(SessionEndWatch, ASecondSignalEndsTheProgramWhicheverItIs) {
    const struct {
        int first, second;
    } cases[] = {{SIGTERM, SIGTERM}, {SIGTERM, SIGINT}, {SIGINT, SIGHUP}, {SIGHUP, SIGTERM}};
    for (const auto& c : cases) {
        const int status = RunChild(c.first, c.second);
        ASSERT_GE(status, 0) << "first signal " << c.first << " was not told";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.second)
            << c.first << " then " << c.second << ": status " << status;
    }
}

} // namespace
