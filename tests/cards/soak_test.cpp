// Cards changing every few polls for a long run of traffic, while a user-interface thread
// keeps copying the last card record.
#include "poller_fixture.h"

#include <atomic>
#include <random>
#include <set>

namespace {

using namespace cards_test;

TEST_F(PollerTest, CardsChangingEveryFewPolls) {
    g_timing.pollIntervalMs = 5;
    struct Card {
        std::string command;
        Frames commands;
        int type;
    };
    const std::vector<Card> cards = {
        {"client 17 1 0 3 code=0102030405060708 key=1112131415161718",
         {kCardRead, kCardRead2},
         CARD_CLIENT},
        {"client 17 1 0 3 code=0102030405060708 key=1112131415161719",
         {kCardRead, kCardRead2},
         CARD_CLIENT},
        {"none", {kGone}, CARD_NONE},
        {"master " + MasterKey(), {kCardRead, kCardRead2}, CARD_MASTER},
        {"emmarine 12345 123 0", {kGone}, CARD_EM_MARINE},
        {"blank 0102030405060708", {kCardRead, kCardRead2}, CARD_BLANK},
    };
    Lay("none");
    Start();
    ASSERT_TRUE(target.WaitFor(ID_CARD_CHANGED, 1));

    // The user-interface side: copies the record as the window does on every notification.
    std::atomic<bool> done{false};
    std::set<std::vector<uint8_t>> seen;
    std::thread ui([&] {
        while (!done.load()) {
            const CardRecord copy = port.LastCard();
            const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
            seen.insert(std::vector<uint8_t>(bytes, bytes + sizeof copy));
            std::this_thread::yield();
        }
    });

    std::mt19937 random(20261218);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int notifications = 1;
    size_t previous = 2; // "none" lies on the adapter
    int changes = 0;
    while (std::chrono::steady_clock::now() < end && !HasFailure()) {
        size_t next = random() % cards.size();
        if (next == previous)
            next = (next + 1) % cards.size();
        previous = next;
        const Card& card = cards[next];
        SCOPED_TRACE(card.command);
        Frames frames = Change(card.command, ++notifications, 1 + static_cast<int>(random() % 4));
        EXPECT_EQ(Commands(frames), card.commands);
        EXPECT_EQ(port.LastCard().type, card.type);
        ++changes;
    }
    done = true;
    ui.join();

    EXPECT_GT(changes, 100);
    EXPECT_EQ(target.Count(ID_CARD_CHANGED), notifications);
    EXPECT_EQ(target.Count(ID_POLL_FAILURE), 0);
    EXPECT_EQ(target.Count(ID_LINK_FAILURE), 0);
    EXPECT_EQ(port.m_nErrors.load(), 0);
    // Every copy was a whole record of one card: the start's unknown card and the six laid.
    EXPECT_LE(seen.size(), cards.size() + 1);
}

} // namespace
