// The trace filter: a line repeated by a thread is written once, then counted once a minute.
#include "common/trace_repeats.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds lines at the given times and gathers what would be written.
struct Journal {
    TraceRepeats filter;
    std::vector<std::u16string> lines;
    // A fixed line that repeats on a cycle (as TraceId writes it): keyed by its whole text.
    void Trace(std::u16string_view text, int64_t ms) { Take(text, ms, text); }
    // A line of its own (an event): never folded.
    void Event(std::u16string_view text, int64_t ms) { Take(text, ms, {}); }
    void Take(std::u16string_view text, int64_t ms, std::u16string_view key) {
        TraceRepeats::Lines out = filter.Take(text, ms, key);
        for (int i = 0; i < out.count; ++i)
            lines.emplace_back(out.line[i]);
    }
};

std::u16string Number(long long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

} // namespace

TEST(TraceRepeats, TenMinutesWithoutACardWriteFewerThanThirtyLines) {
    Journal j;
    j.Trace(u"CheckingCard: Запуск", 0);
    for (int64_t t = 0; t <= 10 * 60 * 1000; t += 500)
        j.Trace(u"CheckingCard: Тайм аут", t);
    j.Trace(u"CheckingCard: Сигнал на выход", 600'250);
    ASSERT_LT(j.lines.size(), 30u);
    EXPECT_EQ(j.lines[0], u"CheckingCard: Запуск");
    EXPECT_EQ(j.lines[1], u"CheckingCard: Тайм аут");
    // A count a minute: 120 repeats in each.
    EXPECT_EQ(j.lines[2], u"CheckingCard: Тайм аут (повторено 120 раз)");
    EXPECT_EQ(j.lines[3], u"CheckingCard: Тайм аут (повторено 120 раз)");
    EXPECT_EQ(j.lines.size(), 2u + 10u + 1u) << "no repeats left to count before the last line";
    EXPECT_EQ(j.lines.back(), u"CheckingCard: Сигнал на выход");
}

TEST(TraceRepeats, PendingCountComesBeforeTheNextLineAndAtTheEnd) {
    Journal j;
    j.Trace(u"WAIT_TIMEOUT нет ответа от устройства", 0);
    j.Trace(u"WAIT_TIMEOUT нет ответа от устройства", 10);
    j.Trace(u"WAIT_TIMEOUT нет ответа от устройства", 20);
    j.Trace(u"ReadDataFromPort FINISHED", 30);
    j.Trace(u"ReadDataFromPort FINISHED", 40);
    EXPECT_EQ(j.lines, (std::vector<std::u16string>{
                           u"WAIT_TIMEOUT нет ответа от устройства",
                           u"WAIT_TIMEOUT нет ответа от устройства (повторено 2 раза)",
                           u"ReadDataFromPort FINISHED"}));
    EXPECT_EQ(std::u16string(j.filter.Flush()), u"ReadDataFromPort FINISHED (повторено 1 раз)");
    EXPECT_TRUE(j.filter.Flush().empty()) << "counted once";
}

TEST(TraceRepeats, AFloodOfDroppedBytesIsOneLineAndTheLatestTotals) {
    Journal j;
    for (int i = 1; i <= 1000; ++i) {
        j.Take(u"ReadDataFromPort: 256 bytes dropped, " + Number(256 * i) + u" in all", i * 61,
               u"dropped");
    }
    ASSERT_EQ(j.lines.size(), 2u);
    EXPECT_EQ(j.lines[0], u"ReadDataFromPort: 256 bytes dropped, 256 in all");
    EXPECT_EQ(j.lines[1],
              u"ReadDataFromPort: 256 bytes dropped, 252160 in all (повторено 984 раза)");
}

TEST(TraceRepeats, EventsAreNeverFolded) {
    // Eight lockers written, a locker written twice with the same values, the ports a search
    // passed over on two passes: each is a fact of its own, at its own time.
    Journal j;
    std::vector<std::u16string> want;
    for (int locker : {17, 21, 3, 4, 5, 6, 7, 8}) {
        want.push_back(u"Шкафчик " + Number(locker) + u": записан, Status = 2, Flags = 0");
        j.Event(want.back(), locker);
    }
    want.push_back(want.back());
    j.Event(want.back(), 100);
    for (int pass = 0; pass < 2; ++pass) {
        want.push_back(u"Поиск адаптера: /dev/ttyS0 не ответил на запрос идентификации");
        j.Event(want.back(), 200 + pass);
    }
    EXPECT_EQ(j.lines, want);
    EXPECT_TRUE(j.filter.Flush().empty());
}

TEST(TraceRepeats, OnlyTheSameKeyFoldsAndAnEventBreaksTheRun) {
    Journal j;
    for (int i = 0; i < 1000; ++i)
        j.Trace(u"CheckingCard: Тайм аут", i);
    j.Event(u"Шкафчик 17: записан, Status = 2, Flags = 0", 1000);
    j.Trace(u"CheckingCard: Тайм аут", 1001);
    j.Trace(u"WAIT_TIMEOUT нет ответа от устройства", 1002);
    j.Trace(u"CheckingCard: Тайм аут", 1003);
    EXPECT_EQ(j.lines, (std::vector<std::u16string>{
                           u"CheckingCard: Тайм аут",
                           u"CheckingCard: Тайм аут (повторено 999 раз)",
                           u"Шкафчик 17: записан, Status = 2, Flags = 0",
                           u"CheckingCard: Тайм аут",
                           u"WAIT_TIMEOUT нет ответа от устройства",
                           u"CheckingCard: Тайм аут",
                       }));
}

TEST(TraceRepeats, CountsInRussian) {
    struct Case {
        int repeats;
        std::u16string_view word;
    } cases[] = {{1, u"раз"},  {2, u"раза"}, {4, u"раза"},  {5, u"раз"},   {11, u"раз"},
                 {12, u"раз"}, {21, u"раз"}, {22, u"раза"}, {112, u"раз"}, {124, u"раза"}};
    for (const Case& c : cases) {
        Journal j;
        for (int i = 0; i <= c.repeats; ++i)
            j.Trace(u"x", 0);
        const std::u16string count(j.filter.Flush());
        EXPECT_EQ(count,
                  u"x (повторено " + Number(c.repeats) + u" " + std::u16string(c.word) + u")");
    }
}
