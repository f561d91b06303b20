#pragma once
// The simulated KX-2207 behind a port of the serial driver model: the same adapter model and
// control commands as kx2207-sim, carried in-process. It offers what the link tests use of
// the pseudo-terminal simulator (Start, Stop, Execute, Received, Inject, LinkPath), so the
// same cases run on both platforms.
#include "common/text.h"
#include "tests/win32/serial_driver.h"
#include "tools/kx2207-sim/adapter_model.h"
#include "tools/kx2207-sim/control_commands.h"

#include <mutex>
#include <string>
#include <vector>

namespace win32_test {

// The one driver model of a test program: made on first use, before any link thread runs,
// and in force until the program ends.
inline SerialDriverModel& Driver() {
    static SerialDriverModel driver;
    return driver;
}

class ModelAdapter : private kxsim::ControlHost {
public:
    // `port` is the port's name, COM11.
    explicit ModelAdapter(std::u16string port, SerialDriverModel& driver = Driver())
        : m_port(std::move(port)), m_name(Utf16ToUtf8(m_port)), m_driver(driver) {}
    ~ModelAdapter() { Stop(); }
    ModelAdapter(const ModelAdapter&) = delete;
    ModelAdapter& operator=(const ModelAdapter&) = delete;

    bool Start(std::string* error = nullptr) {
        (void)error;
        m_driver.AddPort(m_port,
                         [this](const uint8_t* data, size_t length, SerialDriverModel::Millis now) {
                             std::lock_guard<std::mutex> lock(m_mu);
                             std::vector<SerialDriverModel::Chunk> out;
                             for (kxsim::ReplyChunk& c : m_model.OnStationBytes(data, length, now))
                                 out.push_back({c.due, std::move(c.bytes)});
                             return out;
                         });
        m_driver.Plug(m_port);
        m_started = true;
        return true;
    }
    void Stop() {
        if (!m_started)
            return;
        m_started = false;
        m_driver.Unplug(m_port);
        m_driver.AddPort(m_port, nullptr);
    }
    std::string Execute(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_mu);
        return kxsim::ExecuteControl(line, m_model, *this);
    }
    std::vector<kxsim::ReceivedFrame> Received() {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_model.Received();
    }
    bool Inject(const std::vector<uint8_t>& bytes) {
        m_driver.Inject(m_port, bytes);
        return true;
    }
    // The name the station opens the port by.
    const std::string& LinkPath() const { return m_name; }
    const std::u16string& Port() const { return m_port; }

private:
    // Control commands that reach past the adapter (under m_mu; the driver never calls the
    // device while it holds its own lock).
    bool Unplug() override {
        m_model.ResetLine();
        m_driver.Unplug(m_port);
        return true;
    }
    bool Plug(std::string*) override {
        m_model.ResetLine();
        m_driver.Plug(m_port);
        return true;
    }
    void Quit() override {}

    std::u16string m_port;
    std::string m_name;
    SerialDriverModel& m_driver;
    std::mutex m_mu; // the adapter model is not thread-safe
    kxsim::AdapterModel m_model;
    bool m_started = false;
};

} // namespace win32_test
