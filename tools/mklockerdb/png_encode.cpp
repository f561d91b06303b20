// A minimal PNG writer: one IDAT of stored (uncompressed) deflate blocks, which every
// decoder reads; enough for a logo in a test database.
#include "tools/mklockerdb/locker_db_maker.h"

#include <algorithm>

namespace lockerdb {
namespace {

// Builds PNG files in memory without compressing the pixels. EncodePng puts a filter byte before
// each row, StoredZlib wraps the rows in a zlib stream, and PutChunk frames each part with its
// length and checksum; DemoLogoPng paints pixels and hands them to EncodePng. Crc32 fills its
// lookup table on the first call. It inverts the value on entry and on exit, so passing an earlier
// result as crc continues that sum over further data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        // Reducing at every byte keeps both sums below 65521, so b fits the upper 16 bits. A
        // single zero byte gives a = 1, b = 1 and the result 0x00010001.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    // shift is signed because the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length field, since the CRC covers type and data but not the length. A chunk
    // without data, such as IEND, is 12 bytes long.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out.data() + start, out.size() - start));
}

// zlib stream of stored blocks: header, blocks of at most 65535 bytes, Adler-32.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // The body runs at least once, so empty input still gets a final block. The demo logo has 120
    // * 721 = 86520 raw bytes, which makes blocks of 65535 and 20985.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        // The length goes low byte first, followed by its complement: 20985 is 0x51F9 and gives F9
        // 51 06 AE.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos),
                 raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum covers the raw bytes only, without the block headers, and unlike the block
    // lengths it is stored high byte first.
    PutBig32(z, Adler32(raw));
    return z;
}

} // namespace

std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        // rgb has to hold at least 3 * width * height bytes, as its size is not checked here.
        auto row = rgb.begin() + static_cast<long>(y) * 3 * width;
        raw.insert(raw.end(), row, row + 3 * width);
    }
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, truecolour, deflate, no interlace
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(raw));
    PutChunk(png, "IEND", {});
    return png;
}

std::vector<uint8_t> DemoLogoPng() {
    constexpr int W = 240, H = 120;
    std::vector<uint8_t> rgb(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t r = 255, g = 255, b = 255; // white ground
            if (y >= 40 && y < 80) {           // the band, teal shading to blue
                r = 0;
                // Over x = 0 to 239 green falls from 160 to 81 and blue rises from 120 to 239, so
                // both stay within a byte.
                g = static_cast<uint8_t>(160 - x / 3);
                b = static_cast<uint8_t>(120 + x / 2);
            }
            // a locker door: dark frame with a round handle
            bool inDoor = x >= 20 && x < 60 && y >= 10 && y < 110;
            // The frame is 3 pixels thick: columns 20 to 22 and 57 to 59, rows 10 to 12 and 107 to
            // 109.
            bool frame = inDoor && (x < 23 || x >= 57 || y < 13 || y >= 107);
            int dx = x - 50, dy = y - 60;
            // The handle is a disc of radius 4 around (50, 60), hence the 16. The door is painted
            // after the band and so covers it.
            if (frame || (inDoor && dx * dx + dy * dy <= 16)) {
                r = 40;
                g = 40;
                b = 48;
            } else if (inDoor) {
                r = 230;
                g = 180;
                b = 40;
            }
            uint8_t* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return EncodePng(W, H, rgb);
}

} // namespace lockerdb
