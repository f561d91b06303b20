#pragma once
// A real locker database in a fresh temporary folder, made by the database maker and opened
// through the station's own database layer.
#include "common/text.h"
#include "db/locker_db.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <system_error>

class LockerFixture {
public:
    LockerFixture() {
        m_dir = MakeTempDir("kv_map");
        lockerPath = (m_dir / "qmlocks.db").string();
        journalPath = (m_dir / "qmtapes.db").string();
    }
    ~LockerFixture() {
        db.reset();
        RemoveTempDir(m_dir);
    }
    LockerFixture(const LockerFixture&) = delete;
    LockerFixture& operator=(const LockerFixture&) = delete;

    // Creates the file with the map size and whatever `fill` adds, then loads it.
    bool Make(const std::function<bool(lockerdb::LockerDbMaker&)>& fill, int width = 800,
              int height = 600) {
        {
            lockerdb::LockerDbMaker maker;
            if (!maker.Create(lockerPath) || !maker.SetMapSize(width, height) ||
                (fill && !fill(maker))) {
                error = maker.Error();
                return false;
            }
        }
        return Open();
    }

    bool Open() {
        db = std::make_unique<CLockerDb>();
        std::u16string text;
        const bool ok = db->OpenLockerDatabase(Utf8ToUtf16(lockerPath).c_str(), text) &&
                        db->OpenJournalAndLoad(Utf8ToUtf16(journalPath).c_str(), text);
        error = Utf16ToUtf8(text);
        return ok;
    }

    std::string Dir() const { return m_dir.string(); }

    std::string lockerPath;
    std::string journalPath;
    std::string error;
    std::unique_ptr<CLockerDb> db;

private:
    std::filesystem::path m_dir;
};

// A box row with the usual defaults of the fixtures.
inline lockerdb::BoxRow MakeBoxRow(int n, int sheet, int left, int top, int width, int height,
                                   int status = 0, int flags = 0, const char* caption = nullptr) {
    lockerdb::BoxRow row;
    row.N = n;
    row.sheet = sheet;
    row.left = left;
    row.top = top;
    row.width = width;
    row.height = height;
    row.status = status;
    row.flags = flags;
    row.caption = caption ? std::string(caption) : std::to_string(n);
    row.dateTime1 = "2012-11-29 08:05:00";
    row.dateTime2 = "2012-11-29 08:05:00";
    row.dateTime3 = "2012-11-29 08:05:00";
    return row;
}
