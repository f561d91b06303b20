#include "common/text.h"
#include "db/locker_db.h"

#include <array>
#include <gtest/gtest.h>

using Key = std::array<uint8_t, 8>;

Key Parse(const char16_t* text) {
    Key key;
    key.fill(0xEE); // whatever was there before is replaced
    ParseKeyText(text, key.data());
    return key;
}

TEST(ParseKeyText, SeparatorsAndCaseDoNotMatter) {
    const Key expected = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    for (const char16_t* text : {u"AB CD EF 01 23 45 67 89", u"ab-cd:ef.01x23\t45_67/89",
                                 u"aB Cd eF 01 23 45 67 89 ", u"AB CD EF 01 23 45 67 89 FF"})
        EXPECT_EQ(Parse(text), expected) << Utf16ToUtf8(text);
}

// The text is never read past its end, and a pair that is not two hex digits gives 0.
TEST(ParseKeyText, ShortOrMalformedTextGivesZeroForTheBadPairs) {
    struct Case {
        const char16_t* text;
        Key key;
    } cases[] = {
        {nullptr, {}},
        {u"", {}},
        {u"AB CD E", {0xAB, 0xCD, 0, 0, 0, 0, 0, 0}},
        {u"AB CD EF 01 23 45 67 8", {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0}},
        {u"AB ZZ EF G1 2H 45 67 89", {0xAB, 0, 0xEF, 0, 0, 0x45, 0x67, 0x89}},
        {u"ABCDEF0123456789", {0xAB, 0xDE, 0x01, 0x34, 0x67, 0, 0, 0}}, // no separators
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text), c.key) << (c.text ? Utf16ToUtf8(c.text) : "(null)");
}

TEST(ParseDateTime, ReadsOnlyTheExactLayout) {
    struct Case {
        const char16_t* text;
        bool ok;
        uint16_t year, month, day, hour, minute, second;
    } cases[] = {
        {u"2012-11-29 08:05:00", true, 2012, 11, 29, 8, 5, 0},
        {u"1999-01-02 23:59:58.123 trailing", true, 1999, 1, 2, 23, 59, 58},
        {u"2012/11/29 08:05:00", false, 0, 0, 0, 0, 0, 0},
        {u"2012-11-29T08:05:00", false, 0, 0, 0, 0, 0, 0},
        {u"2012-11-29 08:05:0", false, 0, 0, 0, 0, 0, 0},
        {u"2012-1a-29 08:05:00", false, 0, 0, 0, 0, 0, 0},
        {u"", false, 0, 0, 0, 0, 0, 0},
        {nullptr, false, 0, 0, 0, 0, 0, 0},
        // Text beyond the layout may be anything; inside it, only ASCII digits count.
        {u"2012-11-29 08:05:00 Пн", true, 2012, 11, 29, 8, 5, 0},
        {u"2012-11-2Я 08:05:00", false, 0, 0, 0, 0, 0, 0},
        {u"２012-11-29 08:05:00", false, 0, 0, 0, 0, 0, 0},
        {u"2012-11-29\u00A008:05:00", false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? Utf16ToUtf8(c.text) : "(null)");
        // The UTF-16 text and its UTF-8 bytes read alike.
        const std::string utf8 = c.text ? Utf16ToUtf8(c.text) : "";
        for (bool fromUtf8 : {false, true}) {
            DateTime dt;
            dt.dayOfWeek = 9;
            dt.milliseconds = 9;
            const bool ok = fromUtf8 ? ParseDateTime(c.text ? utf8.c_str() : nullptr, dt)
                                     : ParseDateTime(c.text, dt);
            EXPECT_EQ(ok, c.ok) << fromUtf8;
            EXPECT_EQ(dt.year, c.year);
            EXPECT_EQ(dt.month, c.month);
            EXPECT_EQ(dt.day, c.day);
            EXPECT_EQ(dt.hour, c.hour);
            EXPECT_EQ(dt.minute, c.minute);
            EXPECT_EQ(dt.second, c.second);
            EXPECT_EQ(dt.dayOfWeek, 0);
            EXPECT_EQ(dt.milliseconds, 0);
        }
    }
}
