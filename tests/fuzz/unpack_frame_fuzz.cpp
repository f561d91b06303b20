// Replies come from outside: decoding any bytes stays inside the reply area, and whatever a
// payload is, packing then unpacking gives it back with its checksum and end marker.
#include "link/frame_codec.h"
#include "link/monitor_mask.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = static_cast<int>(size > 4096 ? 4096 : size);
    uint8_t out[frame::kMaxFrame];
    int error = 0;
    const int n = frame::Unpack(data, length, out, &error);
    if (n < 0 || n > frame::kMaxFrame || (error && n != 0))
        std::abort();

    uint8_t masked[frame::kMaxFrame];
    if (monitor::MaskCardKey(data, length, masked, sizeof masked) > frame::kMaxFrame)
        std::abort();
    // Card data is told by the decoded status and kind, escapes or not.
    const bool card = monitor::CarriesCardKey(data, length);
    if (n >= 3 && card != (out[1] == 0xAA && (out[2] & ~0x20) == 2))
        std::abort();

    uint8_t wire[frame::kMaxFrame];
    const int packed = frame::Pack(data, length, wire, &error);
    if ((length <= 254 && packed == 0) || packed > 511)
        std::abort(); // 254 bytes fit even when every one needs an escape
    if (packed == 0)
        return 0;
    if (wire[packed - 1] != frame::kEnd || std::memchr(wire, frame::kEnd, packed - 1))
        std::abort(); // the end marker appears once, at the end
    uint8_t back[frame::kMaxFrame];
    const int m = frame::Unpack(wire, packed, back, &error);
    if (error || m != length + 2 || std::memcmp(back, data, static_cast<size_t>(length)) != 0 ||
        back[length] != frame::Checksum(data, length) || back[length + 1] != frame::kEnd)
        std::abort();
    return 0;
}
