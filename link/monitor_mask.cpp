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

bool IsCardRead(const uint8_t* frame, int length) {
    static const uint8_t kRead[] = {0x61, 0x0B, 0x64, 0x03, 0x2D, frame::kEnd};
    if (length != static_cast<int>(sizeof kRead))
        return false;
    for (int i = 0; i < length; ++i)
        if (frame[i] != kRead[i])
            return false;
    return true;
}

} // namespace monitor
