#include "link/frame_codec.h"

namespace frame {

uint8_t Checksum(const uint8_t* payload, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i)
        sum = static_cast<uint8_t>(sum + payload[i]);
    return static_cast<uint8_t>(-sum);
}

bool ChecksumMatches(const uint8_t* decoded, int length) {
    const int covered = length > 0 && decoded[length - 1] == kEnd ? length - 1 : length;
    uint8_t sum = 0;
    for (int i = 0; i < covered; ++i)
        sum = static_cast<uint8_t>(sum + decoded[i]);
    return sum == 0;
}

int Pack(const uint8_t* payload, int length, uint8_t* out, int* error, uint8_t escEnd) {
    if (error)
        *error = 0;
    if (length < 0)
        length = 0;
    const uint8_t check = Checksum(payload, length);
    int n = 0;
    for (int i = 0; i <= length; ++i) {
        if (n >= kPackLimit) {
            if (error)
                *error = kPackOverflow;
            return 0;
        }
        const uint8_t b = i < length ? payload[i] : check;
        if (b == kEnd) {
            out[n++] = kEsc;
            out[n++] = escEnd;
        } else if (b == kEsc) {
            out[n++] = kEsc;
            out[n++] = kEscEsc;
        } else {
            out[n++] = b;
        }
    }
    out[n++] = kEnd;
    return n;
}

int Unpack(const uint8_t* raw, int length, uint8_t* out, int* error) {
    if (error)
        *error = 0;
    int n = 0;
    for (int i = 0; i < length; ++i) {
        if (n >= kMaxFrame) {
            if (error)
                *error = kUnpackOverflow;
            return 0;
        }
        const uint8_t b = raw[i];
        if (b != kEsc) {
            out[n++] = b;
            continue;
        }
        const uint8_t next = i + 1 < length ? raw[i + 1] : 0;
        if (i + 1 >= length || (next != kEscEnd && next != kEscEndAlt && next != kEscEsc)) {
            if (error)
                *error = kUnknownEscape;
            return 0;
        }
        out[n++] = next == kEscEsc ? kEsc : kEnd;
        ++i;
    }
    return n;
}

} // namespace frame
