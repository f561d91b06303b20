#pragma once
// The kx2207-sim command as a test drives it: started with pipes, one control line at a time,
// each answer awaited. A simulator that stops answering fails the test instead of hanging it.
#include <memory>
#include <string>
#include <vector>

namespace win32_test {
class ModelAdapter;
}

class SimProcess {
public:
    SimProcess() = default;
    // Asks it to quit and waits a little; then ends it: it is the test's own child.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator with its device link at `link` and its log beside it; false when it
    // did not report ready. `banner` is passed as --banner when not empty.
    bool Start(const std::string& link, const std::string& banner = {});
    bool Running() const { return m_pid > 0; }
    const std::string& Link() const { return m_link; }
    // What it said on starting: "ready <link>" or "error <reason>".
    const std::string& ReadyLine() const { return m_ready; }

    // Sends one command line; returns its answer line without the newline ("ok...",
    // "error ..."). Lines before the answer (a listing) go to `before`.
    std::string Command(const std::string& line, std::vector<std::string>* before = nullptr);
    // The frame payloads received since the last clear, as "61 0B 64 03" texts; "ident" for "i".
    std::vector<std::string> Received();
    void Clear() { Command("clear"); }

    // Waits up to `limitMs` for the simulator to end by itself; its wait status, or -1.
    int Wait(int limitMs = 10000);

private:
    std::string ReadLine(); // empty when it ended or fell silent
    bool Write(const std::string& text);

    int m_pid = -1;
    int m_in = -1;  // the simulator's standard input
    int m_out = -1; // its standard output
    std::string m_pending;
    std::string m_link;
    std::string m_ready;
    // Windows: the adapter model behind a port of the serial driver model, in this process
    // (tests/win32/sim_process_model.cpp); shared, as its type is complete only there.
    std::shared_ptr<win32_test::ModelAdapter> m_model;
};
