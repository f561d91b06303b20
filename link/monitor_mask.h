#pragma once
// What the traffic monitor may see of a card read reply: the card's key bytes (decoded reply
// bytes 11..18, card data bytes 8..15) are replaced by a fixed byte, one per decoded byte,
// so neither their values nor whether they needed an escape show. Pure: no port.
#include <cstdint>

namespace monitor {

constexpr uint8_t kMaskByte = 0x2A; // '*'
constexpr int kKeyFirst = 11;       // decoded reply offsets of the card key
constexpr int kKeyLast = 18;

// Copies the raw (escaped) reply into `out` of `cap` bytes with the key bytes masked;
// returns the length written.
int MaskCardKey(const uint8_t* raw, int length, uint8_t* out, int cap);

// True when the raw (escaped) reply carries a card's data: status 0xAA and kind 2 (the
// Em-Marine flag aside). Told by the reply itself, not by the command it answers, since a
// late card reply is delivered to whatever command is pending when it arrives.
bool CarriesCardKey(const uint8_t* raw, int length);

} // namespace monitor
