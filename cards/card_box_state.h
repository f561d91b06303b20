#pragma once
// The locker state a client card carries in its data bytes 16 to 28, both ways.
#include "cards/card_record.h"

#include <cstdint>

struct CardBoxState {
    bool valid = false;   // byte 19 == byte 16 + byte 17 + byte 18 + 0x5A (mod 256)
    int32_t locker = 0;   // byte 16 + 256 * byte 17
    int32_t occupied = 0; // byte 18 & 0x0F
    int32_t limit = 0;    // byte 28 & 0x0F
    int32_t battery = 0;  // byte 18 >> 4 (0 normal, else low)
};

CardBoxState DecodeCardBoxState(const CardRecord& card);

// Writes `state` into bytes 16 to 19 and 28 of `card`, the other bytes left as they are. The
// limit goes into byte 28 whole (the reader takes its low four bits); a state that is not valid
// gets a check byte one off the right one.
void EncodeCardBoxState(const CardBoxState& state, CardRecord& card);
