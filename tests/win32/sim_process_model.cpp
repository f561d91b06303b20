// The simulator as the card tests drive it, on Windows: the adapter model behind a port of the
// serial driver model, in this process, answering the same control lines as kx2207-sim.
#include "tests/support/sim_process.h"
#include "tests/win32/model_adapter.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> g_nextPort{60};
}

SimProcess::~SimProcess() = default;

// The link's path names no device here: each simulator gets a port of its own, COM60 and up.
bool SimProcess::Start(const std::string&, const std::string& banner) {
    m_link = "COM" + std::to_string(g_nextPort++);
    m_model = std::make_shared<win32_test::ModelAdapter>(Utf8ToUtf16(m_link));
    if (!m_model->Start())
        return false;
    if (!banner.empty() && m_model->Execute("banner " + banner).rfind("ok", 0) != 0)
        return false;
    m_pid = 1; // running: it lives as long as this object
    m_ready = "ready " + m_link;
    return true;
}

std::string SimProcess::Command(const std::string& line, std::vector<std::string>* before) {
    if (!m_model)
        return "error not running";
    std::string answer = m_model->Execute(line);
    std::vector<std::string> lines;
    for (size_t start = 0; start < answer.size();) {
        size_t end = answer.find('\n', start);
        if (end == std::string::npos)
            end = answer.size();
        lines.push_back(answer.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty())
        return {};
    if (before)
        before->assign(lines.begin(), lines.end() - 1);
    return lines.back();
}

std::vector<std::string> SimProcess::Received() {
    std::vector<std::string> frames;
    if (!m_model)
        return frames;
    for (const kxsim::ReceivedFrame& f : m_model->Received()) {
        if (f.ident) {
            frames.push_back("ident");
            continue;
        }
        std::string text;
        char part[4];
        for (uint8_t b : f.payload) {
            std::snprintf(part, sizeof part, "%02X", b);
            text += (text.empty() ? "" : " ") + std::string(part);
        }
        frames.push_back(text);
    }
    return frames;
}

int SimProcess::Wait(int) {
    return -1; // never ends by itself
}

std::string SimProcess::ReadLine() {
    return {};
}

bool SimProcess::Write(const std::string&) {
    return false;
}
