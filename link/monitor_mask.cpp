#include "link/monitor_mask.h"

#include "link/frame_codec.h"

namespace monitor {

int MaskCardKey(const uint8_t* raw, int length, uint8_t* out, int cap) {
    int n = 0;
    int decoded = 0; // index of the decoded byte that raw[i] starts
    for (int i = 0; i < length && n < cap; ++decoded) {
        // An escape and the byte after it make one decoded byte; a trailing escape is alone.
        const int width = raw[i] == frame::kEsc && i + 1 < length ? 2 : 1;
        if (decoded >= kKeyFirst && decoded <= kKeyLast) {
            out[n++] = kMaskByte;
        } else {
            for (int k = 0; k < width && n < cap; ++k)
                out[n++] = raw[i + k];
        }
        i += width;
    }
    return n;
}

bool CarriesCardKey(const uint8_t* raw, int length) {
    uint8_t head[3]; // decoded reply bytes 0 to 2
    int n = 0;
    for (int i = 0; i < length && n < 3; ++i) {
        uint8_t b = raw[i];
        if (b == frame::kEsc && i + 1 < length) {
            const uint8_t next = raw[++i];
            b = next == frame::kEscEsc ? frame::kEsc : frame::kEnd;
        }
        head[n++] = b;
    }
    return n == 3 && head[1] == 0xAA && (head[2] & ~0x20) == 2;
}

} // namespace monitor
