// kx2207-sim: a KX-2207 card adapter on a pseudo-terminal, driven by commands on stdin.
//   kx2207-sim --link PATH [--log FILE] [--banner TEXT]; --help, --version
// Prints "ready PATH" once it serves; each command line is answered by one line "ok",
// "ok <data>" or "error <reason>" (after the frame lines of `received`). In the text of
// `banner` (and --banner), \r, \n, \t, \\ and \xHH stand for those bytes. Framed replies
// escape 0xC0 as DB DC; the station accepts that and DB 01. `help` lists the commands;
// `replay FILE` has the adapter answer as a recorded session (the traffic monitor's rows) did.
#include "tools/kx2207-sim/simulator.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {
char g_link[4096];

// The link must not outlive the simulator, even when it is killed politely.
void OnSignal(int sig) {
    if (g_link[0])
        unlink(g_link);
    signal(sig, SIG_DFL);
    raise(sig);
}

constexpr char kUsage[] = "usage: kx2207-sim --link PATH [--log FILE] [--banner TEXT]\n"
                         "       kx2207-sim --help | --version\n";

// A wrong command line: the usage on standard error, status 2.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Asked for: standard output, status 0.
int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("\nA KX-2207 card adapter on a pseudo-terminal at PATH (a symbolic link to it),\n"
               "driven by one command a line on standard input; \"help\" lists the commands.\n"
               "  --link PATH    where the pseudo-terminal's link is made\n"
               "  --log FILE     the adapter's log (default: standard error; \"none\": no log)\n"
               "  --banner TEXT  the answer to the identification request (\\r, \\n, \\t,\n"
               "                 \\\\ and \\xHH stand for those bytes)\n"
               "  --help         this text\n"
               "  --version      the version\n",
               stdout);
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    kxsim::Options options;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return Help();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kx2207-sim %s\n", KEYVANE_VERSION);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (a == "--link")
            options.link = argv[++i];
        else if (a == "--log")
            options.log = argv[++i];
        else if (a == "--banner")
            options.banner = kxsim::Unescape(argv[++i]);
        else
            return Usage();
    }
    if (options.link.empty() || options.link.size() >= sizeof g_link)
        return Usage();
    std::signal(SIGPIPE, SIG_IGN);

    kxsim::Simulator sim(options);
    std::string error;
    if (!sim.Start(&error)) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    std::strcpy(g_link, options.link.c_str());
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::printf("ready %s\n", options.link.c_str());
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        std::fputs(sim.Execute(line).c_str(), stdout);
        std::fflush(stdout);
        if (sim.QuitRequested())
            break;
    }
    sim.Stop();
    return 0;
}
