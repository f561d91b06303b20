#include "cards/card_classify.h"

#include "cards/operator_list.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/key_table.h"
#include "res/string_ids.h"

#include <cstring>
#include <string>

namespace {

constexpr int kStatusByte = 1;
constexpr int kKindByte = 2;
constexpr int kFirstCardByte = 3;

constexpr int kMasterKey = 3;
constexpr size_t kMasterCompared = 5; // the master test compares five bytes, not eight

bool SetMessage(char16_t* message, int id) {
    if (message)
        LoadStringTo(id, message, kCardMessageSize);
    return message != nullptr;
}

void CopyCardBytes(CardRecord& record, int dataOffset, const uint8_t* reply, int count) {
    std::memcpy(record.data + dataOffset, reply + kFirstCardByte, static_cast<size_t>(count));
}

int ClassifyCardWithData(const CardRecord& record, KeyTableSource* keys,
                         const COperatorList& operators, char16_t* message, bool& written) {
    if (keys) {
        KeyTable table;
        std::u16string error;
        const bool haveTable = keys->LoadKeyTable(table, error);
        // The database's message goes on whenever the read was not whole, also when the
        // source still hands out a table (rows read before the failure, or the last one).
        if (!error.empty() && message) {
            CopyText(message, kCardMessageSize, error);
            written = true;
        }
        if (!haveTable) {
            // Nothing to test the master key against: taking the card for a client card
            // would open a locker dialog for the master card.
            if (error.empty()) {
                Trace(StringText(IDS_CHECK_NO_KEY_TABLE));
            } else {
                char16_t text[kCardMessageSize];
                FormatTextArgs(text, std::size(text), StringText(IDS_CHECK_KEY_TABLE_UNREAD),
                               {std::u16string_view(error)});
                Trace(text);
            }
            return CARD_UNKNOWN;
        }
        if (std::memcmp(record.data + kCardKey, table.key[kMasterKey], kMasterCompared) == 0)
            return CARD_MASTER;
    }
    OperatorRecord found;
    if (operators.Find(record.data + kCardKey, &found))
        return CARD_OPERATOR;
    return CARD_CLIENT;
}

bool ClassifySuccess(const uint8_t* reply, int length, int kind, KeyTableSource* keys,
                     const COperatorList& operators, CardRecord& record, char16_t* message) {
    bool written = false;
    switch (kind) {
    case 1:
    case 3:
        if (length < kReplyCodeLength)
            break;
        record.type = kind == 1 ? CARD_BLANK : CARD_WRONG_PASSWORD;
        CopyCardBytes(record, kCardCode, reply, 8);
        return false;
    case 2:
        if (length < kReplyDataLength)
            break;
        CopyCardBytes(record, kCardCode, reply, 32);
        record.type = ClassifyCardWithData(record, keys, operators, message, written);
        if (record.type == CARD_UNKNOWN)
            record = CardRecord{CARD_UNKNOWN, {}}; // an unknown card carries no data
        return written;
    default:
        break;
    }
    record.type = CARD_UNKNOWN;
    return false;
}

bool ClassifyFailure(const uint8_t* reply, int length, int kind, bool emMarine, CardRecord& record,
                     char16_t* message) {
    switch (kind) {
    case 0:
        if (!emMarine) {
            record.type = CARD_NONE;
            return SetMessage(message, 198);
        }
        if (length < kReplyEmMarineLength)
            break;
        record.type = CARD_EM_MARINE;
        CopyCardBytes(record, kCardKey, reply, 5);
        return false;
    case 1:
        record.type = CARD_EEPROM_ERROR;
        return SetMessage(message, 199);
    case 2:
        record.type = CARD_NO_DATA;
        return SetMessage(message, 200);
    default:
        break;
    }
    record.type = CARD_UNKNOWN;
    return SetMessage(message, 201);
}

} // namespace

bool ClassifyCardReply(const uint8_t* reply, int length, KeyTableSource* keys,
                       const COperatorList& operators, CardRecord& record, char16_t* message) {
    record = CardRecord{};
    if (!reply || length <= kKindByte) {
        // Not even a status and a kind: an adapter failure of no known kind.
        record.type = CARD_UNKNOWN;
        return SetMessage(message, 201);
    }
    const uint8_t status = reply[kStatusByte];
    const int kind = reply[kKindByte] & ~kEmMarineFlag;
    const bool emMarine = (reply[kKindByte] & kEmMarineFlag) != 0;
    if (status == kReplyOk)
        return ClassifySuccess(reply, length, kind, keys, operators, record, message);
    return ClassifyFailure(reply, length, kind, emMarine, record, message);
}
