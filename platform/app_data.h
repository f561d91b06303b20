#pragma once
// The machine's common application-data folder: where the locker system keeps its shared data.
#include <cstddef>

namespace platform {

// Writes the folder's path (without a trailing separator, unless it is the root) into `out` of
// `cap` characters and creates the folder when it is missing. False when it cannot be had:
// not configured, longer than cap - 1, not creatable, or not a folder. `out` is then empty.
bool GetCommonAppDataFolder(char16_t* out, size_t cap);

} // namespace platform
