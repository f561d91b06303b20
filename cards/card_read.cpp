#include "cards/card_read.h"

#include "cards/card_classify.h"
#include "cards/operator_list.h"
#include "common/text.h"
#include "common/timing.h"
#include "link/adapter_commands.h"
#include "link/port.h"

#include <mutex>

bool ReadDataFromCard(CPort& port, CardRecord& record, char16_t* message) {
    uint8_t reply[CPort::kFrameSize] = {};
    int replyLength = 0;
    const int sent = port.SendCommand(adapter::kReadCard, sizeof adapter::kReadCard,
                                      g_timing.readTimeoutMs, reply, &replyLength);
    // A reply spoilt on the line tells nothing about the card: the card shown stays.
    if (sent == CPort::kReplyDamaged)
        return false;
    if (sent != 0) {
        // A read without a reply ends the link; the record stays "no card". A read cut short
        // by the stop's abort is no fault of the adapter and is not counted.
        if (!port.CheckerAborted())
            port.ReportLinkError(221);
        return true;
    }
    // The text is made apart and copied in whole: the link's message text is shared with the
    // reader thread, which writes it under the message lock.
    char16_t text[kCardMessageSize];
    if (!ClassifyCardReply(reply, replyLength, port.m_pKeys, StationOperators(), record, text) ||
        !message)
        return true;
    if (message == port.m_szMessage) {
        std::lock_guard<std::mutex> hold(port.MessageLock());
        CopyText(message, CPort::kMessageSize, text);
    } else {
        CopyText(message, CPort::kMessageSize, text);
    }
    return true;
}
