#include "tools/kx2207-sim/recorded_session.h"

#include "link/frame_codec.h"
#include "link/monitor_mask.h"
#include "tools/kx2207-sim/sim_text.h"

#include <cstdio>
#include <deque>
#include <sstream>
#include <utility>

namespace kxsim {

namespace {

constexpr long kDayMs = 24L * 60 * 60 * 1000;
// Less than the station's shortest time-out: a command followed by the next one this much later
// was not answered.
constexpr long kTimedOutMs = 1000;

std::vector<std::string> Columns(const std::string& line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos)
            return out;
        from = tab + 1;
    }
}

// "hh:mm:ss:mmm" as milliseconds of the day.
bool ParseTime(const std::string& s, long& ms) {
    int h, m, sec, milli;
    char tail;
    if (std::sscanf(s.c_str(), "%2d:%2d:%2d:%3d%c", &h, &m, &sec, &milli, &tail) != 4 || h < 0 ||
        h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59 || milli < 0 || milli > 999)
        return false;
    ms = ((h * 60L + m) * 60 + sec) * 1000 + milli;
    return true;
}

bool ParseHexColumn(const std::string& s, std::vector<uint8_t>& out) {
    std::istringstream in(s);
    for (std::string pair; in >> pair;) {
        uint8_t b;
        if (pair.size() != 2 || !ParseHexByte(pair, b))
            return false;
        out.push_back(b);
    }
    return true;
}

// The monitor shows a card reply with its key masked but its checksum as it was: replayed, the
// reply gets the checksum of the bytes it now holds, as the adapter would have sent them.
void Reseal(std::vector<uint8_t>& raw) {
    uint8_t decoded[frame::kMaxFrame];
    int error = 0;
    const int n = frame::Unpack(raw.data(), static_cast<int>(raw.size()), decoded, &error);
    if (error || n < 3 || raw.size() < 2)
        return;
    // The checksum's encoding ends just before the marker: one byte, or an escape pair.
    const size_t at =
        raw.size() >= 3 && raw[raw.size() - 3] == frame::kEsc ? raw.size() - 3 : raw.size() - 2;
    const uint8_t sum = frame::Checksum(decoded, n - 2);
    raw.resize(at);
    if (sum == frame::kEnd) {
        raw.push_back(frame::kEsc);
        raw.push_back(frame::kEscEndAlt);
    } else if (sum == frame::kEsc) {
        raw.push_back(frame::kEsc);
        raw.push_back(frame::kEscEsc);
    } else {
        raw.push_back(sum);
    }
    raw.push_back(frame::kEnd);
}

} // namespace

bool ParseRecordedSession(const std::string& text, std::vector<RecordedExchange>& out,
                          std::string* error) {
    out.clear();
    std::istringstream in(text);
    std::string line;
    // The station's rows still waiting for their answer, oldest first, with their times. The
    // monitor may show the station's next command before the answer to the one before it (the
    // two are recorded on two threads), so an answer goes to the oldest row still waiting; a
    // row the station sent another one long after has had its time-out: it gets no answer.
    std::deque<std::pair<size_t, long>> waiting;
    std::vector<long> sentAt;
    long lastAt = -1;
    long dayOffset = 0; // a session that runs past midnight goes on counting
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& why) {
            if (error)
                *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        const std::vector<std::string> cells = Columns(line);
        if (cells.size() != 5)
            return fail("not five columns separated by tabs");
        long at;
        if (!ParseTime(cells[0], at))
            return fail("no time \"hh:mm:ss:mmm\"");
        at += dayOffset;
        if (lastAt >= 0 && at < lastAt) {
            dayOffset += kDayMs;
            at += kDayMs;
        }
        lastAt = at;
        const bool incoming = cells[1] == "<---";
        if (!incoming && cells[1] != "--->")
            return fail("direction neither \"--->\" nor \"<---\"");
        long length;
        std::vector<uint8_t> bytes;
        // A reply the station did not take shows a note after its length: it is replayed
        // as it came, checksum and all.
        const size_t digits = cells[2].find_first_not_of("0123456789");
        const bool damaged = digits != std::string::npos && digits > 0;
        if (!ParseNumber(cells[2].substr(0, digits), 0, 1L << 20, length) ||
            !ParseHexColumn(cells[4], bytes))
            return fail("no length, or hex that is not pairs of digits");
        if (incoming && !damaged &&
            monitor::CarriesCardKey(bytes.data(), static_cast<int>(bytes.size())))
            Reseal(bytes);
        if (static_cast<long>(bytes.size()) != length)
            return fail("the hex column holds " + std::to_string(bytes.size()) + " of " +
                        std::to_string(length) + " bytes");
        if (!incoming) {
            while (!waiting.empty() && at - waiting.front().second >= kTimedOutMs)
                waiting.pop_front();
            waiting.push_back({out.size(), at});
            out.push_back({number, std::move(bytes), {}});
            sentAt.push_back(at);
            continue;
        }
        if (out.empty())
            continue; // an answer before the first station row answers nothing of the session
        size_t to = out.size() - 1;
        if (!waiting.empty()) {
            to = waiting.front().first;
            waiting.pop_front();
        }
        out[to].answer.push_back({std::chrono::milliseconds(at - sentAt[to]), std::move(bytes)});
    }
    if (out.empty()) {
        if (error)
            *error = "no row the station sent";
        return false;
    }
    return true;
}

} // namespace kxsim
