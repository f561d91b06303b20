#include "tools/kx2207-sim/simulator.h"

#include "link/frame_codec.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kxsim {

const char* const kDefaultBanner =
    "The KX2207 card adapter\r\nS/N: 00417\r\nSoftware version: 3.1\r\n";

namespace {

constexpr uint8_t kIdent = 0x69;
constexpr uint8_t kReplyHead = 0x61;
constexpr unsigned kSplitPauseMs = 30;
constexpr int kFrameGapMs = 500;

std::string Hex(const uint8_t* data, size_t length) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", data[i]);
        out += b;
    }
    return out;
}
std::string Hex(const std::vector<uint8_t>& v) {
    return Hex(v.data(), v.size());
}

bool ParseHexByte(const std::string& s, uint8_t& out) {
    if (s.empty() || s.size() > 2)
        return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 16);
    if (*end || v < 0 || v > 255)
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// Exactly 16 hex digits: 8 bytes.
bool ParseHex8(const std::string& s, uint8_t* out) {
    if (s.size() != 16)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!ParseHexByte(s.substr(static_cast<size_t>(i) * 2, 2), out[i]))
            return false;
    return true;
}

bool ParseNumber(const std::string& s, long min, long max, long& out) {
    if (s.empty())
        return false;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end || v < min || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < s.size()) {
            uint8_t b = 0;
            if (ParseHexByte(s.substr(i + 1, 2), b)) {
                out += static_cast<char>(b);
                i += 2;
            } else {
                out += "\\x";
            }
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

const uint8_t kDefaultCode[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
const uint8_t kDefaultKey[8] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};

} // namespace

Simulator::Simulator(Options options) : m_options(std::move(options)) {
    m_banner = m_options.banner;
    m_card = {kReplyHead, 0x00, 0x00}; // no card on the adapter
}

Simulator::~Simulator() {
    Stop();
}

void Simulator::Log(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_logMu);
    if (m_logOff)
        return;
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    FILE* f = m_logFile ? m_logFile : stderr;
    std::fprintf(f, "%02d:%02d:%02d.%03d kx2207-sim %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
                 text.c_str());
    std::fflush(f);
}

bool Simulator::OpenDevice(std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + std::strerror(errno);
        CloseDevice(false);
        return false;
    };
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail("posix_openpt");
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0)
        return fail("ptsname");
    m_slaveName = name;
    termios t{};
    if (tcgetattr(m_master, &t) != 0)
        return fail("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(m_master, TCSANOW, &t) != 0)
        return fail("tcsetattr");
    m_slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (m_slave < 0)
        return fail("open slave");
    int flags = fcntl(m_master, F_GETFL);
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    // The link appears whole: made under a temporary name, then renamed over the path.
    std::string tmp = m_options.link + ".tmp" + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(name, tmp.c_str()) != 0)
        return fail("symlink");
    if (rename(tmp.c_str(), m_options.link.c_str()) != 0) {
        unlink(tmp.c_str());
        return fail("rename");
    }
    m_in.clear();
    Log("device " + m_slaveName + " at " + m_options.link);
    return true;
}

void Simulator::CloseDevice(bool removeLink) {
    if (removeLink && !m_slaveName.empty()) {
        // Only our own link: the path may meanwhile belong to someone else.
        char target[256];
        ssize_t n = readlink(m_options.link.c_str(), target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            if (m_slaveName == target)
                unlink(m_options.link.c_str());
        }
    }
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    m_slave = m_master = -1;
    m_in.clear();
}

bool Simulator::Start(std::string* error) {
    if (m_running)
        return true;
    if (m_options.link.empty()) {
        if (error)
            *error = "no link path";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_logMu);
        m_logOff = m_options.log == "-" || m_options.log == "none";
        if (!m_logOff && !m_options.log.empty()) {
            m_logFile = std::fopen(m_options.log.c_str(), "a");
            if (!m_logFile) {
                if (error)
                    *error = "log " + m_options.log + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        if (error)
            *error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    if (!OpenDevice(error)) {
        close(m_wake);
        m_wake = -1;
        return false;
    }
    m_stopping = false;
    m_running = true;
    m_thread = std::thread(&Simulator::Serve, this);
    return true;
}

void Simulator::Stop() {
    if (m_running) {
        m_stopping = true;
        uint64_t one = 1;
        (void)!write(m_wake, &one, sizeof one);
        m_thread.join();
        m_running = false;
    }
    CloseDevice(true);
    if (m_wake >= 0)
        close(m_wake);
    m_wake = -1;
    std::lock_guard<std::mutex> lock(m_logMu);
    if (m_logFile)
        std::fclose(m_logFile);
    m_logFile = nullptr;
}

void Simulator::RunInServer(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(m_taskMu);
    if (!m_running) {
        task();
        return;
    }
    m_task = task;
    m_taskDone = false;
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_taskCv.wait(lock, [&] { return m_taskDone; });
}

void Simulator::ServiceWake() {
    uint64_t value;
    while (read(m_wake, &value, sizeof value) == sizeof value) {
    }
    std::lock_guard<std::mutex> lock(m_taskMu);
    if (m_task) {
        m_task();
        m_task = nullptr;
        m_taskDone = true;
        m_taskCv.notify_all();
    }
}

bool Simulator::Pause(unsigned ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (m_stopping)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            return true;
        pollfd p{m_wake, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0)
            ServiceWake();
    }
}

void Simulator::Serve() {
    uint8_t buf[4096];
    while (!m_stopping) {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_master, POLLIN, 0}};
        int n = poll(fds, m_master >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Log(std::string("poll: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents) {
            ServiceWake();
            continue; // the device may have changed
        }
        if (m_master >= 0 && fds[1].revents) {
            ssize_t got = read(m_master, buf, sizeof buf);
            if (got > 0) {
                OnBytes(buf, static_cast<int>(got));
            } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
                // Cannot happen while we hold the slave open; do not spin if it does.
                Log(std::string("read: ") + std::strerror(errno));
                Pause(50);
            }
        }
    }
}

void Simulator::OnBytes(const uint8_t* data, int length) {
    // A frame comes in one go; bytes left over from one that never ended (a station that
    // closed the port in the middle of a write) are not glued to the next request.
    const auto now = std::chrono::steady_clock::now();
    if (!m_in.empty() && now - m_lastByte > std::chrono::milliseconds(kFrameGapMs)) {
        Log("partial frame dropped: " + Hex(m_in));
        m_in.clear();
    }
    m_lastByte = now;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (m_in.empty() && b == kIdent) {
            Log("<- ident");
            std::string banner;
            bool silent;
            {
                std::lock_guard<std::mutex> lock(m_mu);
                m_received.push_back({true, {}});
                banner = m_banner;
                silent = m_silent;
            }
            if (!silent)
                SendReply(std::vector<uint8_t>(banner.begin(), banner.end()), false);
            continue;
        }
        m_in.push_back(b);
        if (b == frame::kEnd) {
            std::vector<uint8_t> raw;
            raw.swap(m_in);
            OnFrame(raw);
        }
    }
}

void Simulator::OnFrame(const std::vector<uint8_t>& raw) {
    uint8_t decoded[frame::kMaxFrame];
    int error = 0;
    const int n = frame::Unpack(raw.data(), static_cast<int>(raw.size()), decoded, &error);
    if (error || n < 2) {
        Log("<- " + Hex(raw) + " undecodable frame, no reply");
        return;
    }
    // Decoded: payload, checksum, end marker.
    uint8_t sum = 0;
    for (int i = 0; i < n - 1; ++i)
        sum = static_cast<uint8_t>(sum + decoded[i]);
    if (sum != 0) {
        Log("<- " + Hex(raw) + " bad checksum, no reply");
        return;
    }
    std::vector<uint8_t> payload(decoded, decoded + n - 2);
    Log("<- " + Hex(raw) + " payload " + Hex(payload));

    std::vector<uint8_t> reply;
    bool silent, garbage;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        m_received.push_back({false, payload});
        silent = m_silent;
        garbage = m_garbage;
        static const uint8_t kRead[] = {0x61, 0x0B, 0x64, 0x03};
        if (payload.size() == 4 && std::memcmp(payload.data(), kRead, 4) == 0) {
            reply = m_card;
        } else if (payload.size() == 3 && payload[0] == 0x02 && payload[1] == 0x0E &&
                   payload[2] == 0x0A) {
            reply = {0x02, m_followup};
        } else if (payload.size() == 3 && payload[0] == 0x02 && payload[2] == 0x00 &&
                   payload[1] <= 0x02) {
            reply = {0x02, 0xAA};
        }
        if (!silent && !reply.empty() && garbage)
            m_garbage = false;
    }
    if (silent)
        return;
    if (reply.empty()) {
        Log("unknown command, no reply");
        return;
    }
    if (garbage) {
        SendReply({frame::kEsc, 0x02, frame::kEnd}, false);
        return;
    }
    SendReply(reply, true);
}

void Simulator::SendReply(const std::vector<uint8_t>& bytes, bool framed) {
    unsigned delay;
    bool split;
    {
        std::lock_guard<std::mutex> lock(m_mu);
        delay = m_delayMs;
        split = m_split;
    }
    std::vector<uint8_t> wire = bytes;
    if (framed) {
        uint8_t out[frame::kMaxFrame];
        // The adapter escapes 0xC0 the RFC way (DB DC); the station takes both forms.
        int n = frame::Pack(bytes.data(), static_cast<int>(bytes.size()), out, nullptr,
                            frame::kEscEndAlt);
        wire.assign(out, out + n);
    }
    if (delay > 0 && !Pause(delay))
        return;
    if (split && wire.size() >= 2) {
        // The first part never ends with the end marker: only the last byte is 0xC0.
        const size_t first = wire.size() / 2;
        Log("-> " + Hex(wire.data(), first) + " (first part)");
        WriteAll(wire.data(), first);
        if (!Pause(kSplitPauseMs))
            return;
        Log("-> " + Hex(wire.data() + first, wire.size() - first) + " (second part)");
        WriteAll(wire.data() + first, wire.size() - first);
        return;
    }
    Log("-> " + Hex(wire));
    WriteAll(wire.data(), wire.size());
}

bool Simulator::WriteAll(const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length && m_master >= 0) {
        ssize_t n = write(m_master, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_master, POLLOUT, 0};
            if (poll(&p, 1, 1000) > 0)
                continue;
        }
        Log("write failed: " + std::string(std::strerror(errno)) + ", " +
            std::to_string(length - done) + " bytes not sent");
        return false;
    }
    return done == length;
}

bool Simulator::Inject(const std::vector<uint8_t>& bytes) {
    bool ok = false;
    RunInServer([&] {
        Log("-> " + Hex(bytes) + " (unsolicited)");
        ok = WriteAll(bytes.data(), bytes.size());
    });
    return ok;
}

std::vector<ReceivedFrame> Simulator::Received() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_received;
}

std::string Simulator::Execute(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (w.empty())
        return "error empty command\n";
    const std::string& cmd = w[0];
    auto usage = [&](const char* text) { return std::string("error usage: ") + text + "\n"; };
    auto setCard = [&](std::vector<uint8_t> card) {
        std::lock_guard<std::mutex> lock(m_mu);
        m_card = std::move(card);
        return std::string("ok\n");
    };

    if (cmd == "none")
        return setCard({kReplyHead, 0x00, 0x00});
    if (cmd == "eeprom")
        return setCard({kReplyHead, 0x00, 0x01});
    if (cmd == "nodata")
        return setCard({kReplyHead, 0x00, 0x02});
    if (cmd == "blank" || cmd == "wrongpass") {
        uint8_t code[8];
        if (w.size() != 2 || !ParseHex8(w[1], code))
            return usage(cmd == "blank" ? "blank <code:16 hex>" : "wrongpass <code:16 hex>");
        std::vector<uint8_t> card = {kReplyHead, 0xAA,
                                     static_cast<uint8_t>(cmd == "blank" ? 0x01 : 0x03)};
        card.insert(card.end(), code, code + 8);
        return setCard(card);
    }
    if (cmd == "client") {
        long locker, occupied, battery, limit;
        if (w.size() < 5 || !ParseNumber(w[1], 0, 65535, locker) ||
            !ParseNumber(w[2], 0, 15, occupied) || !ParseNumber(w[3], 0, 15, battery) ||
            !ParseNumber(w[4], 0, 255, limit))
            return usage("client <locker> <occupied 0-15> <battery 0-15> <limit> [badcheck] "
                         "[code=<16 hex>] [key=<16 hex>]");
        uint8_t data[32] = {};
        std::memcpy(data, kDefaultCode, 8);
        std::memcpy(data + 8, kDefaultKey, 8);
        bool badcheck = false;
        for (size_t i = 5; i < w.size(); ++i) {
            if (w[i] == "badcheck")
                badcheck = true;
            else if (w[i].rfind("code=", 0) == 0 && ParseHex8(w[i].substr(5), data))
                continue;
            else if (w[i].rfind("key=", 0) == 0 && ParseHex8(w[i].substr(4), data + 8))
                continue;
            else
                return "error bad option " + w[i] + "\n";
        }
        data[16] = static_cast<uint8_t>(locker & 0xFF);
        data[17] = static_cast<uint8_t>(locker >> 8);
        data[18] = static_cast<uint8_t>(occupied | (battery << 4));
        data[19] = static_cast<uint8_t>(data[16] + data[17] + data[18] + 0x5A + (badcheck ? 1 : 0));
        data[28] = static_cast<uint8_t>(limit);
        std::vector<uint8_t> card = {kReplyHead, 0xAA, 0x02};
        card.insert(card.end(), data, data + 32);
        return setCard(card);
    }
    if (cmd == "master") {
        uint8_t data[32] = {};
        std::memcpy(data, kDefaultCode, 8);
        if (w.size() != 2 || !ParseHex8(w[1], data + 8))
            return usage("master <key:16 hex>");
        std::vector<uint8_t> card = {kReplyHead, 0xAA, 0x02};
        card.insert(card.end(), data, data + 32);
        return setCard(card);
    }
    if (cmd == "emmarine") {
        long number, series, high;
        if (w.size() != 4 || !ParseNumber(w[1], 0, 65535, number) ||
            !ParseNumber(w[2], 0, 255, series) || !ParseNumber(w[3], 0, 65535, high))
            return usage("emmarine <number 0-65535> <series 0-255> <high 0-65535>");
        return setCard({kReplyHead, 0x00, 0x20, static_cast<uint8_t>(number & 0xFF),
                        static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(series),
                        static_cast<uint8_t>(high & 0xFF), static_cast<uint8_t>(high >> 8)});
    }
    if (cmd == "raw") {
        std::vector<uint8_t> card = {kReplyHead};
        if (w.size() < 3)
            return usage("raw <status hex> <kind hex> [data bytes hex...]");
        for (size_t i = 1; i < w.size(); ++i) {
            uint8_t b;
            if (!ParseHexByte(w[i], b))
                return "error bad byte " + w[i] + "\n";
            card.push_back(b);
        }
        if (card.size() > 400)
            return "error reply too long\n";
        return setCard(card);
    }
    if (cmd == "followup") {
        uint8_t b;
        if (w.size() != 2 || !ParseHexByte(w[1], b))
            return usage("followup <status hex>");
        std::lock_guard<std::mutex> lock(m_mu);
        m_followup = b;
        return "ok\n";
    }
    if (cmd == "silent" || cmd == "split") {
        if (w.size() != 2 || (w[1] != "on" && w[1] != "off"))
            return usage(cmd == "silent" ? "silent on|off" : "split on|off");
        std::lock_guard<std::mutex> lock(m_mu);
        (cmd == "silent" ? m_silent : m_split) = w[1] == "on";
        return "ok\n";
    }
    if (cmd == "delay") {
        long ms;
        if (w.size() != 2 || !ParseNumber(w[1], 0, 600000, ms))
            return usage("delay <ms>");
        std::lock_guard<std::mutex> lock(m_mu);
        m_delayMs = static_cast<unsigned>(ms);
        return "ok\n";
    }
    if (cmd == "garbage") {
        std::lock_guard<std::mutex> lock(m_mu);
        m_garbage = true;
        return "ok\n";
    }
    if (cmd == "banner") {
        // The rest of the line, as typed after one space.
        size_t at = line.find("banner");
        std::string text = at + 6 < line.size() ? line.substr(at + 7) : "";
        std::lock_guard<std::mutex> lock(m_mu);
        m_banner = Unescape(text);
        return "ok\n";
    }
    if (cmd == "unplug") {
        bool was = false;
        RunInServer([&] {
            was = m_master >= 0;
            if (was) {
                Log("unplug");
                CloseDevice(true);
            }
        });
        return was ? "ok\n" : "error not plugged\n";
    }
    if (cmd == "plug") {
        std::string error;
        bool ok = false;
        RunInServer([&] {
            CloseDevice(true);
            Log("plug");
            ok = OpenDevice(&error);
        });
        return ok ? "ok\n" : "error " + error + "\n";
    }
    if (cmd == "received") {
        std::string out;
        std::vector<ReceivedFrame> frames = Received();
        for (const ReceivedFrame& f : frames)
            out += f.ident ? "ident\n" : "frame " + Hex(f.payload) + "\n";
        return out + "ok " + std::to_string(frames.size()) + "\n";
    }
    if (cmd == "clear") {
        std::lock_guard<std::mutex> lock(m_mu);
        m_received.clear();
        return "ok\n";
    }
    if (cmd == "quit") {
        m_quit = true;
        return "ok\n";
    }
    return "error unknown command " + cmd + "\n";
}

} // namespace kxsim
