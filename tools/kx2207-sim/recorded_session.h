#pragma once
// A session as the traffic monitor shows it, one row a line: time "hh:mm:ss:mmm", direction
// ("--->" to the adapter, "<---" from it), length, the bytes as text, the bytes in hex, the
// columns separated by tabs. Lines that are empty or start with '#' are comments. The hex
// column is what counts; the text column is there for the reader.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kxsim {

// One exchange: what the station wrote, and the adapter's answer to it, each part with its
// delay after the station's bytes (as the recording's times have it). An answer goes to the
// oldest command still waiting for one, since the monitor may show the next command first; a
// command followed by another a second or more later has had its time-out and gets none.
struct RecordedExchange {
    int line = 0; // where the station's row stands in the recording
    std::vector<uint8_t> sent;
    struct Part {
        std::chrono::milliseconds after{0};
        std::vector<uint8_t> bytes;
    };
    std::vector<Part> answer;
};

// Parses a recording; false with "line N: reason" when a row cannot be replayed (a hex column
// that does not hold the row's length, which the monitor cuts at 170 bytes, for one).
bool ParseRecordedSession(const std::string& text, std::vector<RecordedExchange>& out,
                          std::string* error);

} // namespace kxsim
