#pragma once
// How a locker's state reads in words, the same in the legend, the tooltip, the screen
// reader's name, the reports and the check-card dialog.
#include "db/locker_model.h"

#include <string>

// "свободен" and "занят" for the two values the station writes; "состояние N" for the
// management program's own values (0, 16, 32 and any other).
std::u16string LockerStatusName(int32_t status);
// Flags bits 0 to 3 hold the last low-battery state a card reported.
inline bool LockerBatteryLow(int64_t flags) {
    return (flags & 0xF) != 0;
}
std::u16string LockerBatteryName(int64_t flags); // "низкий заряд" or "норма"
// "Шкафчик 21, занят, низкий заряд" (the battery only when it is low).
std::u16string LockerSpokenName(const Box& box);
// The first box numbered `number`, in sheet order; false when none has it.
struct LockerPlace {
    int32_t sheetId = 0;
    int index = -1;
    Box box;
};
class CLockerDb;
bool FindLockerByNumber(const CLockerDb& db, int32_t number, LockerPlace& out);
// The first box whose caption equals `caption`, ignoring case and blanks around it.
bool FindLockerByCaption(const CLockerDb& db, std::u16string_view caption, LockerPlace& out);
