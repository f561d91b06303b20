// The card-polling thread. It is the only thread that sends commands while the link works.
#include "cards/card_poller.h"

#include "cards/card_read.h"
#include "common/command_target.h"
#include "common/commands.h"
#include "common/timing.h"
#include "common/trace.h"
#include "link/adapter_commands.h"

#include <cstring>

namespace {

using adapter::kCardNotRead;
using adapter::kCardRead;
using adapter::kCardReadDone;
using adapter::kPollingEnds;

int SendShort(CPort& port, const uint8_t* payload, uint8_t* reply, int* replyLength) {
    return port.SendCommand(payload, adapter::kShortLength, g_timing.shortTimeoutMs, reply,
                            replyLength);
}

int SendShort(CPort& port, const uint8_t* payload) {
    uint8_t reply[CPort::kFrameSize];
    int replyLength = 0;
    return SendShort(port, payload, reply, &replyLength);
}

bool AdapterReadTheCard(int32_t type) {
    return type == CARD_BLANK || type == CARD_CLIENT || type == CARD_MASTER ||
           type == CARD_OPERATOR;
}

// Only type, code and key tell cards apart: the locker state a client card carries changes
// while the card stays.
bool SameCard(const CardRecord& a, const CardRecord& b) {
    return a.type == b.type && std::memcmp(a.data + kCardCode, b.data + kCardCode, 8) == 0 &&
           std::memcmp(a.data + kCardKey, b.data + kCardKey, 8) == 0;
}

} // namespace

void PollStep(CPort& port) {
    CardRecord card;
    // A reply that failed its checksum is a poll without a reply: nothing is compared.
    const bool replied = port.scReadDataFromCard(card, port.m_szMessage);
    // An aborted thread sends nothing more and reports nothing.
    if (!replied || port.CheckerAborted() || SameCard(card, port.LastCard()))
        return;
    if (AdapterReadTheCard(card.type)) {
        uint8_t reply[CPort::kFrameSize] = {};
        int replyLength = 0;
        // The status byte gates the second command; a reply too short to hold it is no success.
        if (SendShort(port, kCardRead, reply, &replyLength) == 0 && replyLength > 1 &&
            reply[1] == adapter::kStatusOk)
            SendShort(port, kCardReadDone);
    } else if (port.m_nErrors.load() == 0) {
        SendShort(port, kCardNotRead);
    }
    port.SetLastCard(card);
    PostToMainWindow(ID_CARD_CHANGED);
}

void CheckingCard(CPort* port) {
    TraceId(283);
    unsigned timeoutMs = platform::kInfinite;
    // The stop outranks the reader: both set together end the thread without a poll.
    platform::Event* const events[] = {&port->m_hStopChecker, &port->m_hReaderReady};
    for (;;) {
        const int woken = port->CheckerWait(events, 2, timeoutMs);
        if (woken == CPort::kAborted)
            return; // the stop's time-out ran out: end at once, the link counts the thread out
        if (woken == 0) {
            TraceId(284);
            // After a fatal link error the port is dead or the adapter is not answering: the
            // stop command would only hold up the new search by its whole time-out.
            if (port->m_nErrors.load() == 0)
                SendShort(*port, kPollingEnds);
            port->ThreadFinished(229);
            return;
        }
        if (woken == 1) {
            port->m_hReaderReady.Reset();
            SendShort(*port, kCardNotRead);
            timeoutMs = 0; // the first poll follows at once
        } else if (woken == platform::kWaitTimeout) {
            TraceId(285);
            PollStep(*port);
            timeoutMs = g_timing.pollIntervalMs;
        } else if (woken == platform::kWaitFailed) {
            TraceId(227);
            PostToMainWindow(ID_POLL_FAILURE);
            // A wait that keeps failing repeats its report once per poll interval instead of
            // spinning, until the window's stop ends the thread.
            const int paced = port->CheckerWait(nullptr, 0, g_timing.pollIntervalMs);
            if (paced == CPort::kAborted)
                return;
            if (paced == platform::kWaitFailed)
                platform::SleepMs(g_timing.pollIntervalMs);
        }
    }
}

void UseCardPolling(CPort& port) {
    port.SetCheckerProc(&CheckingCard);
    port.SetCardReadProc(&ReadDataFromCard);
}
