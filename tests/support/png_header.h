#pragma once
// A PNG made of its signature, a header of the given size and a cut-off image chunk: enough
// for a reader to tell its size, far too little for a decoder. What the tests and benchmarks
// of the logo's bounds lay into the file.
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height) {
    auto crc = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    auto be = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto add = [&](std::vector<uint8_t> chunk) { // type and data
        be(out, static_cast<uint32_t>(chunk.size() - 4));
        out.insert(out.end(), chunk.begin(), chunk.end());
        be(out, crc(chunk.data(), chunk.size()));
    };
    std::vector<uint8_t> header = {'I', 'H', 'D', 'R'};
    be(header, width);
    be(header, height);
    for (uint8_t b : {8, 2, 0, 0, 0}) // 8 bits, RGB, deflate, no filter, no interlace
        header.push_back(b);
    add(header);
    add({'I', 'D', 'A', 'T', 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}); // cut short
    add({'I', 'E', 'N', 'D'});
    return out;
}
