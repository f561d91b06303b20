#pragma once
// The locker state a client card carries, decoded from its data bytes 16 to 28.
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
