#pragma once
// A locker database at `path` holding the demo card keys (key 3 is the master card's), opened
// in `db`: what the card reader needs for the master test.
#include "common/text.h"
#include "db/locker_db.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <array>
#include <string>

inline bool MakeKeyDatabase(const std::string& path, CLockerDb& db) {
    {
        lockerdb::LockerDbMaker maker;
        std::array<lockerdb::Text, 7> keys;
        for (int k = 0; k < 7; ++k)
            keys[k] = lockerdb::FormatKeyText(lockerdb::kDemoKeys[k]);
        if (!maker.Create(path) || !maker.SetMapSize(800, 600) || !maker.AddKeys(keys))
            return false;
    }
    std::u16string error;
    return db.OpenLockerDatabase(Utf8ToUtf16(path).c_str(), error);
}
