#pragma once
// The settings record: the mode written to Locks.ini, the map margins, the data folder and
// the three file paths. One instance for the program.
#include "platform/files.h"

#include <cstdint>

struct Settings {
    // A whole path of this system and its terminator: 259 characters on Windows, 4095 on
    // Linux. A longer value in Locks.ini is refused, never cut.
    static constexpr int kPathSize = platform::kMaxPathSize;

    uint32_t mode = 2;
    int32_t marginX = 20;                   // MapMargin, x
    int32_t marginY = 20;                   // MapMargin, y
    char16_t dataFolder[kPathSize] = {};    // ends with the path separator
    char16_t lockerDbPath[kPathSize] = {};  // key Boxes
    char16_t journalDbPath[kPathSize] = {}; // key Tapes
    char16_t settingsPath[kPathSize] = {};  // data folder + Locks.ini
};

extern Settings g_Settings;
