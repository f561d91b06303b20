// The card-polling thread against the simulated adapter on a real pseudo-terminal.
#include "common/strings.h"
#include "poller_fixture.h"

namespace {

using namespace cards_test;

TEST_F(PollerTest, StartWithNoCardReportsItOnce) {
    Lay("none");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    Frames frames = WaitReads(4);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0], kGone);
    EXPECT_EQ(frames[1], kRead);
    EXPECT_EQ(frames[2], kGone);
    EXPECT_EQ(Commands(frames), (Frames{kGone, kGone}));
    EXPECT_EQ(target.Count(ID_CARD_CHANGED), 1);
    EXPECT_EQ(port.LastCard().type, CARD_NONE);

    // A plain stop: the thread's last command, and no failure report.
    sim.Clear();
    EXPECT_EQ(port.StopThreads(), 0);
    frames = sim.Received();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kStopping);
    EXPECT_EQ(Commands(frames), Frames{kStopping});
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
}

TEST_F(PollerTest, EachChangeOfCardSendsItsFollowUpAndOneNotification) {
    struct Step {
        std::string card;
        Frames commands;
        int type;
    };
    const Step steps[] = {
        {"client 17 1 0 3", {kCardRead, kCardRead2}, CARD_CLIENT},
        {"none", {kGone}, CARD_NONE},
        {"emmarine 12345 123 0", {kGone}, CARD_EM_MARINE},
        {"master " + MasterKey(), {kCardRead, kCardRead2}, CARD_MASTER},
        {"blank 0102030405060708", {kCardRead, kCardRead2}, CARD_BLANK},
        {"wrongpass 0102030405060708", {kGone}, CARD_WRONG_PASSWORD},
        {"eeprom", {kGone}, CARD_EEPROM_ERROR},
        {"nodata", {kGone}, CARD_NO_DATA},
        {"raw AA 00", {kGone}, CARD_UNKNOWN},
        {"client 18 0 0 3", {kCardRead, kCardRead2}, CARD_CLIENT},
    };
    Lay("none");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    int notifications = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.card);
        Frames frames = Change(step.card, ++notifications);
        EXPECT_EQ(Commands(frames), step.commands);
        EXPECT_EQ(target.Count(ID_CARD_CHANGED), notifications);
        EXPECT_EQ(port.LastCard().type, step.type);
    }
    EXPECT_EQ(target.Count(ID_POLL_FAILURE), 0);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
}

TEST_F(PollerTest, FollowUpWithoutSuccessSkipsTheSecondCommand) {
    Lay("none");
    Lay("followup 55");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    Frames frames = Change("client 17 1 0 3", 2);
    EXPECT_EQ(Commands(frames), Frames{kCardRead});
    EXPECT_EQ(target.Count(ID_CARD_CHANGED), 2);
    EXPECT_EQ(port.LastCard().type, CARD_CLIENT);
}

TEST_F(PollerTest, OnlyTypeCodeAndKeyTellCardsApart) {
    const std::string same = " code=1122334455667788 key=A1A2A3A4A5A6A7A8";
    Lay("client 17 1 0 3" + same);
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    const CardRecord first = port.LastCard();

    // The locker state changes while the card stays; then another card with the same code
    // and key takes its place between two polls.
    for (const char* card : {"client 17 0 2 3", "client 42 3 0 5"}) {
        SCOPED_TRACE(card);
        sim.Clear();
        Lay(card + same);
        Frames frames = WaitReads(4);
        EXPECT_EQ(Commands(frames), Frames{});
        EXPECT_EQ(target.Count(ID_CARD_CHANGED), 1);
    }
    // The record kept is the one reported.
    const CardRecord kept = port.LastCard();
    EXPECT_EQ(std::memcmp(&kept, &first, sizeof kept), 0);

    // A key that differs in its last byte is another card.
    Frames frames = Change("client 17 1 0 3 code=1122334455667788 key=A1A2A3A4A5A6A7A9", 2);
    EXPECT_EQ(Commands(frames), (Frames{kCardRead, kCardRead2}));
}

TEST_F(PollerTest, SilentAdapterEndsTheLinkOnce) {
    Lay("client 17 1 0 3");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    sim.Clear();
    Lay("silent on");
    ASSERT_TRUE(target.WaitFor(ID_LINK_FAILURE, 1));
    for (int i = 0; i < 500 && port.m_nThreads.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(port.m_nThreads.load(), 0);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 1);
    EXPECT_GE(port.m_nErrors.load(), 1);
    // The link's message names the cause for the window and the journal: the read without a
    // reply in time, not the threads' ends.
    EXPECT_EQ(std::u16string(port.m_szMessage),
              std::u16string(StringText(221)) + u": " + StringText(237));
    // The failed read is a change to "no card", reported without a follow-up command; after
    // the failure the thread ends without its stop command, which would only delay the new
    // search by its time-out.
    EXPECT_EQ(target.Count(ID_CARD_CHANGED), 2);
    EXPECT_EQ(port.LastCard().type, CARD_NONE);
    Frames frames = sim.Received();
    EXPECT_EQ(Commands(frames), Frames{});
    EXPECT_EQ(Reads(frames), 1);
}

// A noisy line: a reply that fails its checksum is a poll without a reply. The card shown
// stays what the adapter holds, whatever the spoilt bytes say; replies that fail for as long
// as the read's time-out end the link as no reply would.
TEST_F(PollerTest, RepliesSpoiltOnTheLineNeverChangeTheCard) {
    Lay("client 17 1 0 3");
    Lay("noise 34 card seed=7");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    const CardRecord first = port.LastCard();
    EXPECT_EQ(first.type, CARD_CLIENT);
    for (const char* card : {"client 17 1 0 3", "none"}) {
        SCOPED_TRACE(card);
        const int changes = target.Count(ID_CARD_CHANGED);
        if (std::string(card) == "none") {
            Lay(card);
            ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, changes + 1));
        }
        sim.Clear();
        WaitReads(60);
        EXPECT_EQ(target.Count(ID_CARD_CHANGED), changes + (std::string(card) == "none" ? 1 : 0))
            << "a spoilt reply was taken for another card";
    }
    EXPECT_EQ(port.LastCard().type, CARD_NONE);
    EXPECT_GT(port.m_nDamaged.load(), 0);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);

    Lay("noise 100 card");
    ASSERT_TRUE(target.WaitFor(ID_LINK_FAILURE, 1));
    EXPECT_EQ(std::u16string(port.m_szMessage),
              std::u16string(StringText(221)) + u": " + StringText(237));
}

TEST_F(PollerTest, PollerAbortedInsideAReadEndsWithoutFurtherWords) {
    g_timing.readTimeoutMs = 5000;
    g_timing.stopThreadMs = 200;
    Lay("client 17 1 0 3");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));
    Lay("delay 3000");
    sim.Clear();
    WaitReads(1); // the poller now waits for a late reply
    EXPECT_EQ(port.StopThreads(), -1);
    // Cut short by the stop, the read is no link failure, changes no card and is followed by
    // nothing, not even the stop command.
    EXPECT_EQ(port.m_nErrors.load(), 0);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
    EXPECT_EQ(target.Count(ID_CARD_CHANGED), 1);
    EXPECT_EQ(port.LastCard().type, CARD_CLIENT);
    EXPECT_EQ(sim.Received(), Frames{kRead});
}

TEST(Poller, StopOutranksReaderReadyBeforeTheFirstPoll) {
    const Timing saved = g_timing;
    g_timing.shortTimeoutMs = 50;
    RecordingTarget target;
    g_hMainWnd.store(&target);
    {
        CPort port;
        port.m_nThreads = 1; // as StartThreads counts it
        port.m_hReaderReady.Set();
        port.m_hStopChecker.Set();
        UseCardPolling(port);
        CheckingCard(&port);
        // A poll would have read without a reader and counted a link error.
        EXPECT_EQ(port.m_nErrors.load(), 0);
        EXPECT_EQ(port.m_nThreads.load(), 0);
        EXPECT_EQ(port.LastCard().type, CARD_UNKNOWN);
        EXPECT_TRUE(port.m_hReaderReady.IsSet());
    }
    EXPECT_EQ(target.Ids(), std::vector<int>{});
    g_hMainWnd.store(nullptr);
    g_timing = saved;
}

} // namespace
