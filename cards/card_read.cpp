// The card read: one exchange with the adapter, its reply turned into a card record.
#include "cards/card_classify.h"
#include "cards/operator_list.h"
#include "common/timing.h"
#include "link/port.h"

namespace {
constexpr uint8_t kReadCard[4] = {0x61, 0x0B, 0x64, 0x03};
}

void CPort::scReadDataFromCard(CardRecord& record, char16_t* message) {
    record = CardRecord{};
    uint8_t reply[kFrameSize] = {};
    int replyLength = 0;
    if (SendCommand(kReadCard, sizeof kReadCard, g_timing.readTimeoutMs, reply, &replyLength) !=
        0) {
        // A read without a reply ends the link; the record stays "no card".
        ReportLinkError(221);
        return;
    }
    ClassifyCardReply(reply, replyLength, m_pKeys, StationOperators(), record, message);
}
