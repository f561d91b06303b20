#pragma once
// The picture of the locker file: the map size, the sheets in their order and each sheet's
// boxes, read on a connection the caller owns. The station reads it at start and again
// whenever the file changes; nothing here keeps state between two reads.
#include "db/locker_model.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

struct LockerPicture {
    int32_t mapWidth = 800; // until CommonData has been read
    int32_t mapHeight = 600;
    std::vector<Sheet> sheets; // in SheetOrder, each with its boxes in the file's order
};

// CommonData, then Sheets, then Boxes; false with the library's message at the first failure.
// What was read before a failure stays in `out` (the map size, the sheets, their boxes so
// far), so a caller may still show it. `out` is replaced, not added to.
bool LoadLockerPicture(sqlite3* db, LockerPicture& out, std::u16string& error);
