#pragma once
// A temp folder with a locker file made by the maker, the journal beside it, and a
// recording command target in place of the main window.
#include "common/command_target.h"
#include "common/text.h"
#include "db/locker_db.h"
#include "tests/support/query_int.h"
#include "tests/support/recording_target.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <vector>

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = MakeTempDir("kvdb");
        ASSERT_FALSE(m_dir.empty());
        m_lockerPath = (m_dir / "qmlocks.db").string();
        m_journalPath = (m_dir / "qmtapes.db").string();
        g_hMainWnd.store(&m_target);
    }
    void TearDown() override {
        g_hMainWnd.store(nullptr);
        m_maker.Close();
        RemoveTempDir(m_dir);
    }

    // The locker file with the tables of `layout`, open in m_maker for adding rows.
    void Make(const lockerdb::Layout& layout = {}) {
        ASSERT_TRUE(m_maker.Create(m_lockerPath, layout)) << m_maker.Error();
    }

    bool OpenAndLoad(CLockerDb& db, std::u16string& error) {
        return db.OpenLockerDatabase(Utf8ToUtf16(m_lockerPath).c_str(), error) &&
               db.OpenJournalAndLoad(Utf8ToUtf16(m_journalPath).c_str(), error);
    }

    // One integer from the locker file, read on a connection of its own.
    int QueryInt(const std::string& sql) { return ::QueryInt(m_lockerPath, sql); }

    std::filesystem::path m_dir;
    std::string m_lockerPath, m_journalPath;
    lockerdb::LockerDbMaker m_maker;
    RecordingTarget m_target;
};

inline std::string U8(const char16_t* text) {
    return Utf16ToUtf8(text);
}
