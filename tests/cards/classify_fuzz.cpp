// Any reply the adapter might send, of any length: classified and described without reading
// past it.
#include "cards/card_box_state.h"
#include "cards/card_classify.h"
#include "cards/describe_card.h"
#include "cards/operator_list.h"
#include "db/key_table.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
class Keys : public KeyTableSource {
public:
    bool LoadKeyTable(KeyTable& keys, std::u16string&) override {
        std::memset(keys.key, 0x5A, sizeof keys.key);
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that the sanitizer sees a read past its end.
    std::vector<uint8_t> reply(data, data + size);
    Keys keys;
    COperatorList operators;
    CardRecord record;
    char16_t message[kCardMessageSize] = {};
    ClassifyCardReply(reply.data(), static_cast<int>(reply.size()), &keys, operators, record,
                      message);
    char16_t description[kDescriptionSize];
    DescribeCard(record, description);
    DecodeCardBoxState(record);
    return 0;
}
