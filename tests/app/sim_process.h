#pragma once
// A KX-2207 simulator on a pseudo-terminal, driven through its control protocol.
#include <cstdio>
#include <string>
#include <vector>

class SimProcess {
public:
    // Starts the simulator with its device link at `link`; false when it did not get ready.
    bool Start(const std::string& link, const std::string& banner = {});
    ~SimProcess();
    // Sends one command line and returns its answer line ("ok ..." or "error ...").
    // Lines the simulator writes before the answer (the "received" listing) go to `before`.
    std::string Command(const std::string& line, std::vector<std::string>* before = nullptr);
    const std::string& Link() const { return m_link; }

private:
    std::string ReadLine();
    int m_pid = -1;
    FILE* m_in = nullptr;  // the simulator's stdin
    FILE* m_out = nullptr; // the simulator's stdout
    std::string m_link;
};
