// The one-line card description and the locker state a client card carries.
#include "cards/card_box_state.h"
#include "cards/describe_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

CardRecord Card(int type, std::vector<std::pair<int, uint8_t>> bytes) {
    CardRecord card;
    card.type = type;
    for (auto [at, value] : bytes)
        card.data[at] = value;
    return card;
}

CardRecord WithCode(int type) {
    CardRecord card;
    card.type = type;
    const uint8_t code[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::memcpy(card.data, code, 8);
    card.data[8] = 0xAB; // key bytes never show
    return card;
}

std::u16string Describe(const CardRecord& card) {
    char16_t out[kDescriptionSize];
    std::fill(std::begin(out), std::end(out), u'#');
    DescribeCard(card, out);
    return out;
}

TEST(DescribeCard, EveryType) {
    struct Row {
        CardRecord card;
        std::u16string text;
    };
    const std::u16string code = u" 01 02 03 04 05 06 07 08";
    const Row rows[] = {
        {Card(CARD_NONE, {}), u"Карта не найдена"},
        {WithCode(CARD_BLANK), u"Чистая карта" + code},
        {WithCode(CARD_MASTER), u"Мастер карта" + code},
        {WithCode(CARD_OPERATOR), u"Карта оператора" + code},
        {WithCode(CARD_CLIENT), u"Карта клиента с паролем" + code},
        {Card(CARD_CLIENT, {{0, 0xAB}, {7, 0xF0}}),
         u"Карта клиента с паролем AB 00 00 00 00 00 00 F0"},
        {Card(CARD_EM_MARINE, {{8, 0x39}, {9, 0x30}, {10, 0x7B}}), u"Em-Marine [0000] 123, 12345"},
        {Card(CARD_EM_MARINE, {{8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xCD}, {12, 0xAB}}),
         u"Em-Marine [ABCD] 255, 65535"},
        {WithCode(CARD_WRONG_PASSWORD), u"Неизвестная карта"},
        {WithCode(CARD_EEPROM_ERROR), u"Неизвестная карта"},
        {WithCode(CARD_NO_DATA), u"Неизвестная карта"},
        {WithCode(CARD_UNKNOWN), u"Неизвестная карта"},
        {WithCode(6), u"Неизвестная карта"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.card.type);
        EXPECT_EQ(Describe(row.card), row.text);
    }
}

TEST(CardBoxState, DecodesLockerStateChecksItAndWritesItBack) {
    struct Row {
        uint8_t b16, b17, b18, b19, b28;
        CardBoxState want;
    };
    const Row rows[] = {
        {0x11, 0x00, 0x01, 0x6C, 0x03, {true, 17, 1, 3, 0}},
        {0x11, 0x00, 0x20, 0x8B, 0x03, {true, 17, 0, 3, 2}},
        {0x11, 0x00, 0x01, 0x6D, 0x03, {false, 17, 1, 3, 0}},  // wrong check byte
        {0xFF, 0x01, 0xF5, 0x4F, 0xF7, {true, 511, 5, 7, 15}}, // the check wraps at 256
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.b19);
        CardRecord card =
            Card(CARD_CLIENT,
                 {{16, row.b16}, {17, row.b17}, {18, row.b18}, {19, row.b19}, {28, row.b28}});
        CardBoxState got = DecodeCardBoxState(card);
        EXPECT_EQ(got.valid, row.want.valid);
        EXPECT_EQ(got.locker, row.want.locker);
        EXPECT_EQ(got.occupied, row.want.occupied);
        EXPECT_EQ(got.limit, row.want.limit);
        EXPECT_EQ(got.battery, row.want.battery);

        // Written back, the state gives the same bytes (the limit's unused high bits aside),
        // and the other bytes stay as they were.
        CardRecord written = Card(CARD_CLIENT, {{15, 0x5E}, {20, 0x5E}, {29, 0x5E}});
        EncodeCardBoxState(got, written);
        EXPECT_EQ(written.data[16], row.b16);
        EXPECT_EQ(written.data[17], row.b17);
        EXPECT_EQ(written.data[18], row.b18);
        EXPECT_EQ(written.data[19], row.b19);
        EXPECT_EQ(written.data[28], row.b28 & 0x0F);
        EXPECT_EQ(written.data[15] + written.data[20] + written.data[29], 3 * 0x5E);
    }
}

} // namespace
