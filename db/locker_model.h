#pragma once
// The in-memory locker model: sheets (map pages) with their boxes (lockers).
#include <cstdint>
#include <vector>

// The largest map size and box coordinate, in map pixels, taken from the file. A locker room
// drawn at one pixel per 5 cm is 1.6 km across at this size; a bigger value is a damaged
// row, and is cut to it (and traced) so that no sum of the geometry can overflow and no
// drawing grows without bound. It is also what a click's 16-bit coordinates can reach.
constexpr int32_t kMaxMapCoordinate = 32767;

// Kept small: a million lockers carry three each, in the model and in the follower's picture.
struct DateTime {
    uint16_t year = 0;
    uint8_t month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint16_t milliseconds = 0;
};

// The fields stand widest first, so that no padding grows the model at a million lockers.
struct Box {
    int64_t Flags = 0;   // bits 0-3: last low-battery state; the rest the management program's
    int32_t N = 0;       // locker number, the key of the update
    int32_t column1 = 0; // carried, not used
    int32_t left = 0, top = 0, right = 0, bottom = 0; // map pixels
    int32_t Status = 0;                               // 0, 1, 2, 16, 32 are drawn in colour
    char16_t Caption[32] = {};                        // at most 31 characters
    DateTime dateTime1, dateTime2, dateTime3;         // carried, not used
};

struct SheetInfo {
    int32_t id = 0;
    char16_t name[64] = {}; // at most 63 characters
    int32_t order = 0;
};

struct Sheet {
    SheetInfo info;
    std::vector<Box> boxes;
};
