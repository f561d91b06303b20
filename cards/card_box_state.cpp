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

void EncodeCardBoxState(const CardBoxState& state, CardRecord& card) {
    uint8_t* d = card.data;
    d[kCardLocker] = static_cast<uint8_t>(state.locker & 0xFF);
    d[kCardLocker + 1] = static_cast<uint8_t>((state.locker >> 8) & 0xFF);
    d[kCardState] = static_cast<uint8_t>((state.occupied & 0x0F) | ((state.battery & 0x0F) << 4));
    d[kCardCheck] = static_cast<uint8_t>(d[kCardLocker] + d[kCardLocker + 1] + d[kCardState] +
                                         0x5A + (state.valid ? 0 : 1));
    d[kCardLimit] = static_cast<uint8_t>(state.limit & 0xFF);
}
