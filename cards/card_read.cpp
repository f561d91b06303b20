// The card read: one exchange with the adapter, its reply turned into a card record.
#include "cards/card_classify.h"
#include "cards/operator_list.h"
#include "common/text.h"
#include "common/timing.h"
#include "link/adapter_commands.h"
#include "link/port.h"

#include <mutex>

void CPort::scReadDataFromCard(CardRecord& record, char16_t* message) {
    record = CardRecord{};
    uint8_t reply[kFrameSize] = {};
    int replyLength = 0;
    if (SendCommand(adapter::kReadCard, sizeof adapter::kReadCard, g_timing.readTimeoutMs, reply,
                    &replyLength) != 0) {
        // A read without a reply ends the link; the record stays "no card". A read cut short
        // by the stop's abort is no fault of the adapter and is not counted.
        if (!CheckerAborted())
            ReportLinkError(221);
        return;
    }
    // The text is made apart and copied in whole: the link's message text is shared with the
    // reader thread, which writes it under the message lock.
    char16_t text[kCardMessageSize];
    if (!ClassifyCardReply(reply, replyLength, m_pKeys, StationOperators(), record, text) ||
        !message)
        return;
    if (message == m_szMessage) {
        std::lock_guard<std::mutex> hold(MessageLock());
        CopyText(message, kMessageSize, text);
    } else {
        CopyText(message, kMessageSize, text);
    }
}
