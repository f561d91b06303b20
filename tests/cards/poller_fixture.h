#pragma once
// A link to the simulated adapter, started the way the station starts it after a search,
// with a real locker database for the card keys and a recording main-window target.
#include "cards/card_poller.h"
#include "common/commands.h"
#include "common/text.h"
#include "common/timing.h"
#include "db/locker_db.h"
#include "key_database.h"
#include "tests/support/recording_target.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cards_test {

using Frames = std::vector<std::string>;

inline const std::string kRead = "61 0B 64 03";
inline const std::string kGone = "02 01 00";
inline const std::string kCardRead = "02 0E 0A";
inline const std::string kCardRead2 = "02 02 00";
inline const std::string kStopping = "02 00 00";

inline std::string Hex(const uint8_t* bytes, int n, const char* sep = "") {
    std::string out;
    char part[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(part, sizeof part, "%02X", bytes[i]);
        if (i)
            out += sep;
        out += part;
    }
    return out;
}

inline int Reads(const Frames& frames) {
    return static_cast<int>(std::count(frames.begin(), frames.end(), kRead));
}

// Everything but the card reads, in order.
inline Frames Commands(const Frames& frames) {
    Frames out;
    for (const std::string& f : frames)
        if (f != kRead)
            out.push_back(f);
    return out;
}

class PollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = g_timing;
        g_timing.pollIntervalMs = 10;
        g_timing.readTimeoutMs = 400;
        g_timing.shortTimeoutMs = 400;
        ASSERT_TRUE(dir.Made());
        ASSERT_TRUE(sim.Start(dir.Path() + "/adapter")) << "the simulator did not start";
        ASSERT_TRUE(MakeDatabase());
        g_hMainWnd.store(&target);
    }

    void TearDown() override {
        port.StopThreads();
        g_hMainWnd.store(nullptr);
        g_timing = m_saved;
    }

    bool MakeDatabase() { return MakeKeyDatabase(dir.Path() + "/locks.db", db); }

    // What the search leaves behind when it has found the adapter, then the start.
    void Start() {
        port.ResetState();
        CopyText(port.m_szDevice, CPort::kMessageSize, Utf8ToUtf16(sim.Link()));
        port.m_State = 2;
        port.m_pKeys = &db;
        UseCardPolling(port);
        char16_t text[CPort::kTextSize] = {};
        ASSERT_EQ(port.StartThreads(text), 0);
    }

    void Lay(const std::string& card) { ASSERT_EQ(sim.Command(card), "ok") << card; }

    // Waits until the adapter has had at least `count` card reads since the last clear.
    Frames WaitReads(int count) {
        Frames frames;
        for (int i = 0; i < 2000; ++i) {
            frames = sim.Received();
            if (Reads(frames) >= count)
                return frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "only " << Reads(frames) << " reads of " << count;
        return frames;
    }

    // Lays `card`, waits for its notification, lets a few polls pass and returns what the
    // adapter received since the card was laid.
    Frames Change(const std::string& card, int notifications, int pollsAfter = 3) {
        sim.Clear();
        Lay(card);
        EXPECT_TRUE(target.WaitFor(ID_CARD_CHANGED, notifications)) << card;
        const int readsNow = Reads(sim.Received());
        return WaitReads(readsNow + pollsAfter);
    }

    std::string MasterKey() const { return Hex(lockerdb::kDemoKeys[3], 8); }

    TempDir dir{"kv-cards-sim"};
    SimProcess sim;
    CLockerDb db;
    CPort port;
    RecordingTarget target;

private:
    Timing m_saved;
};

} // namespace cards_test
