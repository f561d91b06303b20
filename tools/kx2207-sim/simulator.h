#pragma once
// A KX-2207 card adapter on a pseudo-terminal: the transport that carries the adapter model to
// the station's side of the wire and the control commands to the model. It writes each part of
// an answer when it is due and, while an answer is on its way, leaves what the station writes
// waiting in the line, as the adapter does. The same command language drives it in-process and
// through the kx2207-sim binary.
#include "tools/kx2207-sim/adapter_model.h"
#include "tools/kx2207-sim/control_commands.h"
#include "tools/kx2207-sim/sim_text.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxsim {

struct Options {
    std::string link; // the symlink to the slave side
    std::string log;  // log file; empty: standard error; "-" or "none": off
    std::string banner = kDefaultBanner;
};

class Simulator : private ControlHost {
public:
    explicit Simulator(Options options);
    ~Simulator() override;
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the pseudo-terminal and the symlink and starts serving. False with a reason.
    bool Start(std::string* error = nullptr);
    // Stops serving, closes the device and removes the symlink.
    void Stop();

    // Runs one command line of the control language (see control_commands.h).
    std::string Execute(const std::string& line);
    bool QuitRequested() const { return m_quit; }

    const std::string& LinkPath() const { return m_options.link; }
    std::vector<ReceivedFrame> Received();
    // Writes bytes to the station as they are, outside any exchange (unsolicited data).
    bool Inject(const std::vector<uint8_t>& bytes);

private:
    // ControlHost, called on the serving thread.
    bool Unplug() override;
    bool Plug(std::string* error) override;
    void Quit() override { m_quit = true; }
    bool ReadFile(const std::string& path, std::string& text, std::string* error) override;

    void Serve();
    bool OpenDevice(std::string* error); // serving thread or before it runs
    void CloseDevice(bool removeLink);
    // Runs `task` on the serving thread (or here when it does not run) and waits for it.
    void RunInServer(const std::function<void()>& task);
    void ServiceWake(); // drains the wake event and runs a pending task
    void ReadStation();
    int WritePending(); // the due parts; the milliseconds to the next one, -1 when none is left
    bool WriteAll(const uint8_t* data, size_t length);
    void Log(const std::string& text);

    Options m_options;
    // Serving thread only (and Start/Stop while it does not run): every control command and
    // every byte of the station reach the model there, one after the other.
    AdapterModel m_model;
    std::deque<ReplyChunk> m_pending; // parts of answers not yet written
    int m_master = -1;
    int m_slave = -1; // held open, so the master never sees a hang-up between the station's opens
    std::string m_slaveName;

    int m_wake = -1; // eventfd: a task, or stop
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_quit{false};
    std::mutex m_taskMu;
    std::function<void()> m_task;
    uint64_t m_tasksGiven = 0; // tasks handed to the serving thread ...
    uint64_t m_tasksDone = 0;  // ... and those it has run
    std::condition_variable m_taskCv;

    std::mutex m_logMu;
    FILE* m_logFile = nullptr;
    bool m_logOff = false;
};

} // namespace kxsim
