#pragma once
// Drives one simulated card adapter on its own pseudo-terminal: starts the simulator with
// pipes, sends it control commands and waits for each answer.
#include <string>
#include <vector>

class SimDriver {
public:
    // Starts the simulator with its device link in a fresh temporary folder.
    SimDriver();
    ~SimDriver();
    SimDriver(const SimDriver&) = delete;
    SimDriver& operator=(const SimDriver&) = delete;

    bool Ready() const { return m_pid > 0 && !m_link.empty(); }
    const std::string& Link() const { return m_link; }
    const std::string& Folder() const { return m_dir; }

    // Sends one command line; returns the answer line ("ok...", "error ...").
    std::string Command(const std::string& line);
    // The frame payloads received since the last clear, as "61 0B 64 03" texts; "ident" for "i".
    std::vector<std::string> Received();
    void Clear() { Command("clear"); }

private:
    std::string ReadLine();

    int m_pid = -1;
    int m_in = -1;  // the simulator's stdin
    int m_out = -1; // its stdout
    std::string m_pending;
    std::string m_dir;
    std::string m_link;
};
