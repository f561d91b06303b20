// Card classification from the adapter's decoded reply to the read card command.
#include "cards/card_classify.h"
#include "cards/operator_list.h"
#include "common/strings.h"
#include "db/key_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A decoded reply as the exchange hands it back: byte 0, status, kind, card bytes, then the
// checksum and the end marker.
Bytes Reply(uint8_t status, uint8_t kind, const Bytes& card) {
    Bytes r{0x02, status, kind};
    for (uint8_t b : card)
        r.push_back(b);
    uint8_t sum = 0;
    for (uint8_t b : r)
        sum = static_cast<uint8_t>(sum + b);
    r.push_back(static_cast<uint8_t>(-sum));
    r.push_back(0xC0);
    return r;
}

Bytes Counting(int n, uint8_t first) {
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(first + i));
    return b;
}

const uint8_t kKey3[8] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};

// Card data whose key bytes 8-15 are given; the rest counts up from 0x10.
Bytes CardData(const uint8_t key[8]) {
    Bytes b = Counting(32, 0x10);
    std::memcpy(b.data() + 8, key, 8);
    return b;
}

// Key 3 as the test sets it; counts how often the keys are read.
class FixedKeys : public KeyTableSource {
public:
    bool LoadKeyTable(KeyTable& keys, std::u16string& error) override {
        ++loads;
        std::memset(keys.key, filler, 4 * 8);
        if (!failWith.empty())
            error = failWith;
        if (!failWith.empty() && !stillHasTable)
            return false;
        std::memcpy(keys.key[3], kKey3, 8);
        return true;
    }
    int loads = 0;
    uint8_t filler = 0xFF;
    std::u16string failWith;
    bool stillHasTable = false; // a read that failed after some rows, or the last table read
};

constexpr char16_t kUntouched[] = u"untouched";

struct Classified {
    CardRecord record;
    std::u16string message;
    bool written = false;
};

Classified Classify(const Bytes& reply, KeyTableSource* keys,
                    const COperatorList& operators = COperatorList{}) {
    Classified out;
    char16_t message[kCardMessageSize];
    std::memcpy(message, kUntouched, sizeof kUntouched);
    out.record.type = 77; // the classifier starts from a clean record whatever it is handed
    std::memset(out.record.data, 0xEE, sizeof out.record.data);
    out.written = ClassifyCardReply(reply.data(), static_cast<int>(reply.size()), keys, operators,
                                    out.record, message);
    out.message = message;
    return out;
}

struct Row {
    const char* what;
    Bytes reply;
    int type;
    int dataFrom; // data bytes [dataFrom, dataTo) equal reply bytes from 3 on; the rest zero
    int dataTo;
    int messageId; // 0: the message text is not written
};

const uint8_t kClientKey[8] = {0x51, 0x52, 0x53, 0x54, 0x99, 0x56, 0x57, 0x58};
const uint8_t kMasterKey5[8] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x00, 0x00, 0x00};

std::vector<Row> Rows() {
    const Bytes code = Counting(8, 0xA1);
    return {
        {"blank", Reply(0xAA, 0x01, code), CARD_BLANK, 0, 8, 0},
        {"blank with flag", Reply(0xAA, 0x21, code), CARD_BLANK, 0, 8, 0},
        {"wrong password", Reply(0xAA, 0x03, code), CARD_WRONG_PASSWORD, 0, 8, 0},
        {"wrong password with flag", Reply(0xAA, 0x23, code), CARD_WRONG_PASSWORD, 0, 8, 0},
        {"client", Reply(0xAA, 0x02, CardData(kClientKey)), CARD_CLIENT, 0, 32, 0},
        {"client with flag", Reply(0xAA, 0x22, CardData(kClientKey)), CARD_CLIENT, 0, 32, 0},
        {"master on five key bytes", Reply(0xAA, 0x02, CardData(kMasterKey5)), CARD_MASTER, 0, 32,
         0},
        {"master with flag", Reply(0xAA, 0x22, CardData(kKey3)), CARD_MASTER, 0, 32, 0},
        {"success kind 0", Reply(0xAA, 0x00, code), CARD_UNKNOWN, 0, 0, 0},
        {"success kind 0 with flag", Reply(0xAA, 0x20, code), CARD_UNKNOWN, 0, 0, 0},
        {"success kind 4", Reply(0xAA, 0x04, code), CARD_UNKNOWN, 0, 0, 0},
        {"Em-Marine", Reply(0x00, 0x20, {0x39, 0x30, 0x7B, 0x00, 0x00}), CARD_EM_MARINE, 8, 13, 0},
        {"no card", Reply(0x00, 0x00, {}), CARD_NONE, 0, 0, 198},
        {"EEPROM error", Reply(0x01, 0x01, {}), CARD_EEPROM_ERROR, 0, 0, 199},
        {"EEPROM error, flag ignored", Reply(0x00, 0x21, {}), CARD_EEPROM_ERROR, 0, 0, 199},
        {"no data", Reply(0x00, 0x02, {}), CARD_NO_DATA, 0, 0, 200},
        {"no data, flag ignored", Reply(0x00, 0x22, {}), CARD_NO_DATA, 0, 0, 200},
        {"failure kind 5", Reply(0x00, 0x05, {}), CARD_UNKNOWN, 0, 0, 201},
        {"failure kind 3", Reply(0x55, 0x03, code), CARD_UNKNOWN, 0, 0, 201},
        // Replies too short for their case: the missing bytes were never received.
        // 34 bytes with the checksum and end marker, which are no card bytes.
        {"card data reply of 34 bytes", Reply(0xAA, 0x02, Counting(29, 0x10)), CARD_UNKNOWN, 0, 0,
         0},
        {"card data exactly long enough",
         Bytes{0x02, 0xAA, 0x02, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
               16,   17,   18,   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
         CARD_CLIENT, 0, 32, 0},
        {"code reply of 10 bytes", Reply(0xAA, 0x01, Counting(5, 0xA1)), CARD_UNKNOWN, 0, 0, 0},
        {"wrong-password code short", Bytes{0x02, 0xAA, 0x03, 1, 2, 3, 4, 5, 6, 7}, CARD_UNKNOWN, 0,
         0, 0},
        {"Em-Marine code short", Bytes{0x02, 0x00, 0x20, 0x39, 0x30, 0x7B, 0x00}, CARD_UNKNOWN, 0,
         0, 201},
        {"no status or kind", Bytes{0x02, 0xAA}, CARD_UNKNOWN, 0, 0, 201},
        {"empty reply", Bytes{}, CARD_UNKNOWN, 0, 0, 201},
    };
}

TEST(CardClassify, EveryReplyCase) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        FixedKeys keys;
        Classified got = Classify(row.reply, &keys);
        EXPECT_EQ(got.record.type, row.type);
        for (int i = 0; i < static_cast<int>(sizeof got.record.data); ++i) {
            const bool copied = i >= row.dataFrom && i < row.dataTo;
            const int replyIndex = 3 + (i - row.dataFrom);
            const uint8_t want = copied ? row.reply[replyIndex] : 0;
            ASSERT_EQ(got.record.data[i], want) << "data byte " << i;
        }
        EXPECT_EQ(got.message, row.messageId ? StringText(row.messageId) : kUntouched);
        EXPECT_EQ(got.written, row.messageId != 0);
    }
}

TEST(CardClassify, KeysAreReadAfreshForEveryCardWithDataOnly) {
    FixedKeys keys;
    Classify(Reply(0xAA, 0x02, CardData(kClientKey)), &keys);
    Classify(Reply(0xAA, 0x02, CardData(kClientKey)), &keys);
    Classify(Reply(0xAA, 0x01, Counting(8, 1)), &keys);
    Classify(Reply(0x00, 0x00, {}), &keys);
    EXPECT_EQ(keys.loads, 2);
}

// A source with no table to give: nothing can be tested against the master key, so no card
// with data passes for a client card, not even the master card itself.
TEST(CardClassify, WithoutAKeyTableACardWithDataIsUnknownAndTheErrorIsKept) {
    FixedKeys keys;
    keys.failWith = u"database is locked";
    for (const uint8_t* key : {kKey3, kClientKey}) {
        Classified got = Classify(Reply(0xAA, 0x02, CardData(key)), &keys);
        EXPECT_EQ(got.record.type, CARD_UNKNOWN);
        EXPECT_EQ(got.message, u"database is locked");
        EXPECT_TRUE(got.written);
        const CardRecord zero{CARD_UNKNOWN, {}};
        EXPECT_EQ(std::memcmp(got.record.data, zero.data, sizeof zero.data), 0);
    }
}

// The read failed but the source still hands out a table (rows read before the failure, or
// the last table read whole): the card is classified on it, and the failure is not dropped.
TEST(CardClassify, AKeyTableGivenWithAnErrorStillPutsTheErrorInTheMessage) {
    FixedKeys keys;
    keys.failWith = u"disk I/O error";
    keys.stillHasTable = true;
    Classified master = Classify(Reply(0xAA, 0x02, CardData(kKey3)), &keys);
    EXPECT_EQ(master.record.type, CARD_MASTER);
    EXPECT_EQ(master.message, u"disk I/O error");
    EXPECT_TRUE(master.written);
    Classified client = Classify(Reply(0xAA, 0x02, CardData(kClientKey)), &keys);
    EXPECT_EQ(client.record.type, CARD_CLIENT);
    EXPECT_EQ(client.message, u"disk I/O error");
}

TEST(CardClassify, WithoutKeySourceNoCardIsMaster) {
    const uint8_t zeroKey[8] = {};
    Classified got = Classify(Reply(0xAA, 0x02, CardData(zeroKey)), nullptr);
    EXPECT_EQ(got.record.type, CARD_CLIENT);
    EXPECT_EQ(got.message, kUntouched);
}

TEST(CardClassify, OperatorListMatchesAllEightKeyBytesAfterTheMasterTest) {
    COperatorList operators;
    OperatorRecord op;
    std::memcpy(op.key, kClientKey, 8);
    operators.Add(op);
    OperatorRecord masterAlike;
    std::memcpy(masterAlike.key, kKey3, 8);
    operators.Add(masterAlike);

    FixedKeys keys;
    EXPECT_EQ(Classify(Reply(0xAA, 0x02, CardData(kClientKey)), &keys, operators).record.type,
              CARD_OPERATOR);
    EXPECT_EQ(Classify(Reply(0xAA, 0x02, CardData(kKey3)), &keys, operators).record.type,
              CARD_MASTER);
    uint8_t lastDiffers[8];
    std::memcpy(lastDiffers, kClientKey, 8);
    lastDiffers[7] ^= 1;
    EXPECT_EQ(Classify(Reply(0xAA, 0x02, CardData(lastDiffers)), &keys, operators).record.type,
              CARD_CLIENT);

    OperatorRecord found;
    EXPECT_TRUE(operators.Find(kClientKey, &found));
    EXPECT_EQ(std::memcmp(found.key, kClientKey, 8), 0);
    operators.Clear();
    EXPECT_FALSE(operators.Find(kClientKey));
}

TEST(CardClassify, StationOperatorListStartsEmpty) {
    EXPECT_FALSE(StationOperators().Find(kClientKey));
    const uint8_t zero[8] = {};
    EXPECT_FALSE(StationOperators().Find(zero));
}

} // namespace
