#include "cards/card_box_state.h"

CardBoxState DecodeCardBoxState(const CardRecord& card) {
    const uint8_t* d = card.data;
    CardBoxState state;
    state.valid = d[kCardCheck] ==
                  static_cast<uint8_t>(d[kCardLocker] + d[kCardLocker + 1] + d[kCardState] + 0x5A);
    state.locker = d[kCardLocker] + 256 * d[kCardLocker + 1];
    state.occupied = d[kCardState] & 0x0F;
    state.limit = d[kCardLimit] & 0x0F;
    state.battery = d[kCardState] >> 4;
    return state;
}
