#pragma once
// The port as the search leaves it when it has found the adapter at `link`, keys from
// `keys`, with the cards module's poller and card read handed over; its threads not started.
#include "cards/card_poller.h"
#include "common/text.h"

#include <string>

inline void PrepareFoundPort(CPort& port, const std::string& link, KeyTableSource* keys) {
    port.ResetState();
    CopyText(port.m_szDevice, CPort::kMessageSize, Utf8ToUtf16(link));
    port.m_State = 2;
    port.m_pKeys = keys;
    UseCardPolling(port);
}
