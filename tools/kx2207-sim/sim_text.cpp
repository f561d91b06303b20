#include "tools/kx2207-sim/sim_text.h"

#include <cstdio>
#include <cstdlib>

namespace kxsim {

std::string Hex(const uint8_t* data, size_t length) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", data[i]);
        out += b;
    }
    return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    return Hex(bytes.data(), bytes.size());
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

} // namespace kxsim
