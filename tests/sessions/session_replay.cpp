// Recorded sessions as regression cases. A session is what the traffic monitor shows of the
// link (its rows, one a line: see tools/kx2207-sim/recorded_session.h); the simulator replays
// it as the adapter while the station's own card polling runs against it, and what the station
// made of it (each card it reported, each failure) is checked against the expected outcome.
//   session_replay <session.log> <outcome.chk>           replay and compare (exit 1: differs)
//   session_replay <session.log> <outcome.chk> --write   write the outcome this replay gives
//   session_replay --record <scenario> <session.log>     record a session: the station polls the
//       simulator while the scenario's control lines run, "wait <ms>" between them and
//       "exchanges <n>" to wait until the monitor holds n answered commands
//   session_replay --roundtrip <scenario> <poll-ms>      record a session with the poll every
//       poll-ms, check that the monitor listed every answer right under its command, and
//       replay the rows it recorded (exit 0: in order and replayed whole)
#include "cards/card_box_state.h"
#include "cards/card_poller.h"
#include "cards/describe_card.h"
#include "common/command_target.h"
#include "common/commands.h"
#include "common/text.h"
#include "common/timing.h"
#include "link/adapter_commands.h"
#include "link/frame_codec.h"
#include "link/port.h"
#include "link/ui/monitor_format.h"
#include "tests/support/found_port.h"
#include "tests/support/temp_dir.h"
#include "tools/kx2207-sim/simulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the main window would be told, as lines of the outcome.
class Outcome : public CommandTarget {
public:
    explicit Outcome(CPort& port) : m_port(port) {}
    void Post(int id) override {
        std::string line;
        if (id == ID_CARD_CHANGED)
            line = Card(m_port.LastCard()); // the poller has just put it there
        else if (id == ID_LINK_FAILURE)
            line = "link failure";
        else if (id == ID_POLL_FAILURE)
            line = "poll failure";
        else
            line = "command " + std::to_string(id);
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.push_back(line);
        m_failed = m_failed || id == ID_LINK_FAILURE;
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_lines;
    }
    bool LinkFailed() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failed;
    }

private:
    static std::string Card(const CardRecord& card) {
        char16_t text[kDescriptionSize] = {};
        DescribeCard(card, text);
        std::string line = "card " + std::to_string(card.type) + ": " + Utf16ToUtf8(text);
        if (card.type == CARD_CLIENT) {
            const CardBoxState s = DecodeCardBoxState(card);
            line += "; locker " + std::to_string(s.locker) + ", occupied " +
                    std::to_string(s.occupied) + ", limit " + std::to_string(s.limit) +
                    ", battery " + std::to_string(s.battery) + (s.valid ? "" : ", bad check");
        }
        return line;
    }

    CPort& m_port;
    std::mutex m_lock;
    std::vector<std::string> m_lines;
    bool m_failed = false;
};

// The monitor's rows, written as the monitor shows them.
class RowWriter : public MonitorSink {
public:
    void Record(bool incoming, const uint8_t* data, int length) override {
        using namespace std::chrono;
        const auto now = system_clock::now();
        const std::time_t t = system_clock::to_time_t(now);
        std::tm tm{};
        localtime_r(&t, &tm);
        char time[16];
        std::snprintf(
            time, sizeof time, "%02i:%02i:%02i:%03i", tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
        std::lock_guard<std::mutex> hold(m_lock);
        if (incoming && !m_rows.empty() && !m_rows.back().incoming)
            ++m_answered;
        m_rows.push_back({incoming, std::string(time) + "\t" + (incoming ? "<---" : "--->") + "\t" +
                                        std::to_string(length) + "\t" +
                                        Utf16ToUtf8(MonitorText(data, length)) + "\t" +
                                        Utf16ToUtf8(MonitorHex(data, length))});
    }
    size_t Answered() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_answered;
    }
    // The first row that is not where the monitor must list it: an answer that does not follow
    // a command, or a time earlier than the row above. Empty when all are in order.
    std::string Misplaced() {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].incoming && (i == 0 || m_rows[i - 1].incoming))
                return "row " + std::to_string(i + 1) + " answers no command:\n" + Around(i);
            if (i > 0 && m_rows[i].text.substr(0, 12) < m_rows[i - 1].text.substr(0, 12) &&
                m_rows[i - 1].text.substr(0, 2) != "23")
                return "row " + std::to_string(i + 1) + " is earlier than the row above:\n" +
                       Around(i);
        }
        return {};
    }
    // The rows up to the last answer to a card read: a session that ends between a command
    // and its answer would have the replayed station wait for an answer that never comes.
    std::vector<std::string> Rows(const std::string& readRow) {
        std::lock_guard<std::mutex> hold(m_lock);
        size_t end = 0;
        for (size_t i = 1; i < m_rows.size(); ++i)
            if (m_rows[i].incoming && !m_rows[i - 1].incoming &&
                m_rows[i - 1].text.find(readRow) != std::string::npos)
                end = i + 1;
        std::vector<std::string> out;
        for (size_t i = 0; i < end; ++i)
            out.push_back(m_rows[i].text);
        return out;
    }

private:
    std::string Around(size_t i) const {
        std::string out;
        for (size_t k = i < 3 ? 0 : i - 3; k <= i; ++k)
            out += m_rows[k].text + "\n";
        return out;
    }
    struct Row {
        bool incoming;
        std::string text;
    };
    std::mutex m_lock;
    std::vector<Row> m_rows;
    size_t m_answered = 0;
};

// The link as a search leaves it, then the polling started.
bool StartStation(CPort& port, const kxsim::Simulator& sim) {
    PrepareFoundPort(port, sim.LinkPath(), nullptr);
    char16_t text[CPort::kTextSize] = {};
    return port.StartThreads(text) == 0;
}

bool StartSim(kxsim::Simulator& sim) {
    std::string error;
    if (sim.Start(&error))
        return true;
    std::cerr << "simulator: " << error << "\n";
    return false;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs the scenario with the station polling the simulator; the session's text, or empty with
// the reason in `error`. `misplaced` gets the monitor's first row out of order, if any.
std::string RecordSession(const std::string& scenarioPath, unsigned pollMs, std::string& error,
                          std::string* misplaced) {
    std::ifstream scenario(scenarioPath);
    if (!scenario) {
        error = scenarioPath + ": cannot be read";
        return {};
    }
    const TempDir dir("kv-session");
    kxsim::Options options;
    options.link = dir.Path() + "/adapter";
    options.log = "none";
    kxsim::Simulator sim(options);
    if (!StartSim(sim)) {
        error = "the simulator did not start";
        return {};
    }
    g_timing.pollIntervalMs = pollMs; // the gaps between exchanges are not replayed
    CPort port;
    Outcome outcome(port);
    RowWriter rows;
    g_hMainWnd.store(&outcome);
    port.m_pMonitor.store(&rows);
    if (!StartStation(port, sim)) {
        error = "the link did not start";
        return {};
    }
    std::string header = "# Recorded from the scenario:\n";
    for (std::string line; std::getline(scenario, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        header += "#   " + line + "\n";
        if (line.rfind("wait ", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(line.substr(5))));
            continue;
        }
        if (line.rfind("exchanges ", 0) == 0) {
            const size_t want = std::stoul(line.substr(10));
            const auto limit = Clock::now() + std::chrono::seconds(60);
            while (rows.Answered() < want && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (rows.Answered() < want) {
                error = line + ": only " + std::to_string(rows.Answered()) + " in 60 s";
                break;
            }
            continue;
        }
        const std::string answer = sim.Execute(line);
        if (answer.rfind("ok", 0) != 0) {
            error = line + ": " + answer;
            break;
        }
    }
    port.m_pMonitor.store(nullptr);
    port.StopThreads();
    g_hMainWnd.store(nullptr);
    if (!error.empty())
        return {};
    if (misplaced)
        *misplaced = rows.Misplaced();
    std::string text = header;
    static const uint8_t read[] = {0x61, 0x0B, 0x64, 0x03};
    for (const std::string& row : rows.Rows(Utf16ToUtf8(MonitorHex(read, sizeof read))))
        text += row + "\n";
    return text;
}

int Record(const std::string& scenarioPath, const std::string& logPath) {
    std::string error;
    const std::string text = RecordSession(scenarioPath, 100, error, nullptr);
    if (text.empty()) {
        std::cerr << error << "\n";
        return 2;
    }
    std::ofstream out(logPath, std::ios::binary);
    out << text;
    return out ? 0 : 2;
}

// Replays the session; the outcome lines, the last one telling how far the replay came.
std::vector<std::string> Replay(const std::string& logPath, unsigned pollMs = 20) {
    const TempDir dir("kv-session");
    kxsim::Options options;
    options.link = dir.Path() + "/adapter";
    options.log = getenv("KV_SESSION_LOG") ? getenv("KV_SESSION_LOG") : "none";
    kxsim::Simulator sim(options);
    if (!StartSim(sim))
        return {"simulator did not start"};
    // Past the recording the adapter is silent: the station's next read then marks the end.
    // KV_SESSION_LOG names a file for the simulator's log of the replay.
    std::string answer = sim.Execute("silent on");
    answer = sim.Execute("replay " + logPath);
    if (answer.rfind("ok", 0) != 0)
        return {"session not replayable: " + answer.substr(0, answer.size() - 1)};
    g_timing.pollIntervalMs = pollMs;
    CPort port;
    Outcome outcome(port);
    g_hMainWnd.store(&outcome);
    if (!StartStation(port, sim))
        return {"the link did not start"};

    std::string last;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answer = sim.Execute("replayed");
        answer.pop_back();
        std::istringstream words(answer);
        std::string ok;
        size_t done = 0, rows = 0, readsAfter = 0;
        words >> ok >> done >> rows >> readsAfter;
        if (ok != "ok") {
            last = "session diverged: " + answer.substr(6);
            break;
        }
        if (readsAfter > 0) {
            last = "session replayed whole: " + std::to_string(rows) + " exchanges";
            break;
        }
        if (outcome.LinkFailed() || Clock::now() > limit) {
            last = std::string(outcome.LinkFailed() ? "session ended by the link failure"
                                                    : "session stalled") +
                   " after " + std::to_string(done) + " of " + std::to_string(rows) + " exchanges";
            break;
        }
    }
    // What the station made of the recording, and nothing of the silence after it.
    std::vector<std::string> lines = outcome.Lines();
    lines.push_back(last);
    // The read that waits past the recording is answered, and what follows it too, so the stop
    // need not wait them out.
    sim.Execute("silent off");
    uint8_t noCard[frame::kMaxFrame];
    const uint8_t payload[] = {adapter::kReadCard[0], 0x00, 0x00};
    const int n = frame::Pack(payload, sizeof payload, noCard, nullptr);
    sim.Inject(std::vector<uint8_t>(noCard, noCard + n));
    port.StopThreads();
    g_hMainWnd.store(nullptr);
    return lines;
}

// The monitor's rows of a session under load, in order, and replayed as they were recorded.
int RoundTrip(const std::string& scenarioPath, unsigned pollMs) {
    std::string error, misplaced;
    const std::string text = RecordSession(scenarioPath, pollMs, error, &misplaced);
    if (text.empty()) {
        std::cerr << error << "\n";
        return 2;
    }
    size_t rows = 0;
    for (char c : text)
        rows += c == '\n';
    std::cout << "recorded " << rows << " lines\n";
    if (!misplaced.empty()) {
        std::cerr << "the monitor's rows are out of order: " << misplaced << "\n";
        return 1;
    }
    const TempDir dir("kv-roundtrip");
    const std::string logPath = dir.Path() + "/session.log";
    std::ofstream(logPath, std::ios::binary) << text;
    const std::vector<std::string> lines = Replay(logPath, pollMs);
    std::cout << lines.back() << "\n";
    return lines.back().rfind("session replayed whole", 0) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--record")
        return Record(args[1], args[2]);
    if (args.size() == 3 && args[0] == "--roundtrip")
        return RoundTrip(args[1], static_cast<unsigned>(std::stoul(args[2])));
    if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--write")) {
        std::cerr << "usage: session_replay <session.log> <outcome.chk> [--write]\n"
                     "       session_replay --record <scenario> <session.log>\n";
        return 2;
    }
    std::string got;
    for (const std::string& line : Replay(args[0]))
        got += line + "\n";
    if (args.size() == 3) {
        std::ofstream(args[1], std::ios::binary) << got;
        std::cout << got;
        return 0;
    }
    const std::string want = ReadAll(args[1]);
    if (got == want)
        return 0;
    std::cerr << "The station made this of " << args[0] << ":\n"
              << got << "where " << args[1] << " expects:\n"
              << want;
    return 1;
}
