// kx2207-sim: a KX-2207 card adapter on a pseudo-terminal, driven by commands on stdin.
//   kx2207-sim --link PATH [--log FILE] [--banner TEXT]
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

int Usage() {
    std::fprintf(stderr, "usage: kx2207-sim --link PATH [--log FILE] [--banner TEXT]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv) {
    kxsim::Options options;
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
