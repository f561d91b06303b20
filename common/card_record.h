#pragma once
// The result of one card read: a type code and the card's data bytes, copied whole.
#include <cstdint>
#include <cstring>

enum CardType : int32_t {
    CARD_NONE = 0,
    CARD_EEPROM_ERROR = 1,
    CARD_NO_DATA = 2,
    CARD_BLANK = 3,
    CARD_CLIENT = 4,
    CARD_WRONG_PASSWORD = 5,
    CARD_EM_MARINE = 7,
    CARD_MASTER = 128,
    CARD_OPERATOR = 132,
    CARD_UNKNOWN = 255,
};

struct CardRecord {
    int32_t type = CARD_NONE;
    uint8_t data[236] = {};
};
static_assert(sizeof(CardRecord) == 240, "a card record is 240 bytes");

// Data byte offsets.
constexpr int kCardCode = 0;    // 8 bytes
constexpr int kCardKey = 8;     // 8 bytes; 8-12 are what the master test compares
constexpr int kCardLocker = 16; // 16-bit little-endian locker number
constexpr int kCardState = 18;  // low nibble occupied, high nibble battery
constexpr int kCardCheck = 19;  // check byte
constexpr int kCardLimit = 28;  // low nibble locker limit
