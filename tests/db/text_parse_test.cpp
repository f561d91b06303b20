#include "common/text.h"
#include "db/locker_db.h"
#include "db/sqlite_call.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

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

// A text column read from the library's bytes fills the field exactly as its UTF-16 form did:
// ASCII, Cyrillic, cut at the field's end (also before a surrogate pair), bytes that are not
// UTF-8, an embedded NUL, numbers, NULL and a blob.
TEST(ColumnField, ReadsAsTheUtf16FormDid) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const char* values =
        "SELECT '17', 'Шкафчик 17', '12345678901234567890123456789012345', "
        "'123456789012345678901234567890\xF0\x9F\x98\x80', CAST(x'41FF42C3' AS TEXT), "
        "CAST(x'410042' AS TEXT), 42, 1.5, NULL, x'414243', '', "
        "'Длинная подпись шкафчика номер семнадцать';";
    // The \x escapes put bytes that are not ASCII (some not UTF-8) into the literals.
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, values, -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int columns = sqlite3_column_count(stmt);
    for (size_t cap : {size_t{32}, size_t{31}, size_t{1}}) {
        for (int i = 0; i < columns; ++i) {
            // Both reads of the same step: the fast read first, as the load makes it.
            char16_t fast[40], slow[40];
            std::fill(std::begin(fast), std::end(fast), u'#');
            std::fill(std::begin(slow), std::end(slow), u'#');
            CopyColumnField(stmt, i, fast, cap);
            CopyField(slow, cap, ColumnText(stmt, i));
            EXPECT_EQ(std::u16string(fast, fast + 40), std::u16string(slow, slow + 40))
                << "column " << i << ", cap " << cap;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
