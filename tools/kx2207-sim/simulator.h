#pragma once
// A KX-2207 card adapter on a pseudo-terminal. It serves the station's side of the wire: the
// identification request "i", the framed commands, and the faults a test wants to see
// (silence, late or split replies, an undecodable reply, the device going away and coming
// back). The same command language drives it in-process and through the kx2207-sim binary.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxsim {

extern const char* const kDefaultBanner;

// "\r", "\n", "\t", "\\" and "\xHH" in a text given on one line become those bytes.
std::string Unescape(const std::string& text);

struct Options {
    std::string link; // the symlink to the slave side
    std::string log;  // log file; empty: standard error; "-" or "none": off
    std::string banner = kDefaultBanner;
};

struct ReceivedFrame {
    bool ident = false;           // the unframed "i"
    std::vector<uint8_t> payload; // a framed command's payload (checksum and marker gone)
};

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the pseudo-terminal and the symlink and starts serving. False with a reason.
    bool Start(std::string* error = nullptr);
    // Stops serving, closes the device and removes the symlink.
    void Stop();

    // Runs one command line of the control protocol. The answer: for `received` the frame
    // lines first, then always exactly one line "ok", "ok <data>" or "error <reason>"; each
    // line ends with '\n'.
    std::string Execute(const std::string& line);
    bool QuitRequested() const { return m_quit; }

    const std::string& LinkPath() const { return m_options.link; }
    std::vector<ReceivedFrame> Received();
    // Writes bytes to the station as they are, outside any exchange (unsolicited data).
    bool Inject(const std::vector<uint8_t>& bytes);

private:
    void Serve();
    bool OpenDevice(std::string* error); // serving thread or before it runs
    void CloseDevice(bool removeLink);
    void RunInServer(const std::function<void()>& task);
    void OnBytes(const uint8_t* data, int length);
    void OnFrame(const std::vector<uint8_t>& raw);
    std::vector<uint8_t> CardReply();
    void SendReply(const std::vector<uint8_t>& bytes, bool framed);
    bool WriteAll(const uint8_t* data, size_t length);
    bool Pause(unsigned ms); // false when the simulator stops meanwhile
    void Log(const std::string& text);

    Options m_options;
    std::mutex m_mu;             // the settings below and the received list
    std::vector<uint8_t> m_card; // the card read reply payload
    uint8_t m_followup = 0xAA;
    bool m_silent = false;
    unsigned m_delayMs = 0;
    bool m_split = false;
    bool m_garbage = false;
    std::string m_banner;
    std::vector<ReceivedFrame> m_received;

    // Serving thread only (and Start/Stop while it does not run).
    int m_master = -1;
    int m_slave = -1; // held open, so the master never sees a hang-up between the station's opens
    std::string m_slaveName;
    std::vector<uint8_t> m_in; // bytes of a frame being received
    std::chrono::steady_clock::time_point m_lastByte;

    void ServiceWake(); // drains the wake event and runs a pending task
    int m_wake = -1;    // eventfd: a task, or stop
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_quit{false};
    std::mutex m_taskMu;
    std::function<void()> m_task;
    bool m_taskDone = false;
    std::condition_variable m_taskCv;

    std::mutex m_logMu;
    FILE* m_logFile = nullptr;
    bool m_logOff = false;
};

} // namespace kxsim
