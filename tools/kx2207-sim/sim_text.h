#pragma once
// The text forms the simulator reads and writes: hex bytes, numbers, escaped banner text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxsim {

// "61 0B 64 03": upper-case hex bytes separated by one space.
std::string Hex(const uint8_t* data, size_t length);
std::string Hex(const std::vector<uint8_t>& bytes);

// One or two hex digits.
bool ParseHexByte(const std::string& text, uint8_t& out);
// Exactly 16 hex digits: 8 bytes.
bool ParseHex8(const std::string& text, uint8_t* out);
// A decimal number within [min, max].
bool ParseNumber(const std::string& text, long min, long max, long& out);

// "\r", "\n", "\t", "\\" and "\xHH" in a text given on one line become those bytes.
std::string Unescape(const std::string& text);

} // namespace kxsim
