#pragma once
// How a locker's state reads in words, the same in the legend, the tooltip, the screen
// reader's name, the reports and the check-card dialog.
#include "db/locker_model.h"

#include <string>

// The desk's word for a locker's state: "свободен" and "занят" for the two values the station
// writes, a word of its own for each of the management program's values 0, 16 and 32, and
// "особое состояние N" for any other.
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
// One letter of a caption as captions are compared: lower case, and a Cyrillic letter that
// looks like a Latin one (А/A, В/B, Е/E, К/K, М/M, Н/H, О/O, Р/P, С/C, Т/T, Х/X) taken as
// that Latin letter, since a caption typed in Latin and one typed on a Russian layout read
// the same at the desk.
char16_t FoldCaptionLetter(char16_t c);
// Two captions read the same: folded letter by letter, blanks around them not counted.
bool SameCaption(std::u16string_view a, std::u16string_view b);
// The first box whose caption reads as `caption` (SameCaption).
bool FindLockerByCaption(const CLockerDb& db, std::u16string_view caption, LockerPlace& out);
