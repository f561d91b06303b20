// CPort: the identification exchange of the adapter search, on a port open for the search.
#include "link/port.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/timing.h"
#include "common/trace.h"
#include "link/adapter_commands.h"
#include "link/ident_parser.h"
#include "res/string_ids.h"

#include <cstring>

bool CPort::SearchPause(unsigned ms) {
    if (!m_pSearchAbort) {
        platform::SleepMs(ms);
        return false;
    }
    platform::Event* waits[] = {m_pSearchAbort};
    return platform::WaitAny(waits, 1, ms) == 0;
}

void CPort::ClearIdentification() {
    m_State = 0;
    std::memset(m_szReply, 0, sizeof m_szReply);
    std::memset(m_szModel, 0, sizeof m_szModel);
    std::memset(m_szSerial, 0, sizeof m_szSerial);
    std::memset(m_szVersion, 0, sizeof m_szVersion);
}

namespace {
// The identification answer is plain text. A byte that no text holds is a bit spoilt on the
// line: the answer's numbers may be spoilt too, so the question is asked again.
bool LooksSpoilt(const uint8_t* text, int length) {
    for (int i = 0; i < length; ++i) {
        const uint8_t b = text[i];
        if (b >= 0x7F || (b < 0x20 && b != '\r' && b != '\n' && b != '\t'))
            return true;
    }
    return false;
}
constexpr int kIdentAsks = 3; // the first question and two more for a spoilt answer
} // namespace

bool CPort::Identify() {
    platform::Event* stops[] = {m_pSearchAbort};
    const int stopCount = m_pSearchAbort ? 1 : 0;
    for (int ask = 1;; ++ask) {
        if (m_hPort.Write(&adapter::kIdent, 1, stops, stopCount) != 0 ||
            SearchPause(g_timing.identifyWaitMs)) {
            m_hPort.Close();
            return false;
        }
        const int queued = m_hPort.Queued();
        if (queued <= 0) {
            m_hPort.Close();
            return false;
        }
        // An answer longer than the area is cut; the rest goes with the port.
        m_nRx = 0;
        const int got = m_hPort.Read(m_RxBuf, queued < kRxBufSize ? queued : kRxBufSize);
        if (got < 0) {
            m_hPort.Close();
            return false;
        }
        m_nRx = got;
        m_RxBuf[got] = 0;
        if (ask == kIdentAsks || !LooksSpoilt(m_RxBuf, got))
            break;
        ++m_nDamaged;
        char16_t text[kMessageSize];
        FormatText(text, kMessageSize, StringText(IDS_SEARCH_IDENT_SPOILT), m_szDevice, ask);
        Trace(text);
    }
    const bool found = ParseIdentification();
    m_nRx = 0;
    std::memset(m_RxBuf, 0, sizeof m_RxBuf);
    m_hPort.Close();
    return found;
}

bool CPort::ParseIdentification() {
    Identification id;
    ParseIdentText(m_RxBuf, m_nRx, id);
    std::memcpy(m_szReply, id.reply, sizeof m_szReply);
    std::memset(m_szModel, 0, sizeof m_szModel);
    std::memset(m_szSerial, 0, sizeof m_szSerial);
    std::memset(m_szVersion, 0, sizeof m_szVersion);
    if (!id.found)
        return m_State != 0;
    std::memcpy(m_szModel, id.model, sizeof m_szModel);
    m_State = 2;
    std::memcpy(m_szSerial, id.serial, sizeof m_szSerial);
    std::memcpy(m_szVersion, id.version, sizeof m_szVersion);
    // The adapter expects this command after its identification (the request sent for a card
    // it read); the answer is dropped.
    uint8_t reply[kFrameSize];
    int length = 0;
    SendDirect(adapter::kCardRead, reply, &length);
    return true;
}

int CPort::SendDirect(const uint8_t* payload3, uint8_t* reply, int* replyLength) {
    if (replyLength)
        *replyLength = 0;
    m_Command.nTx = PackFrame(payload3, 3, m_Command.Tx);
    platform::Event* stops[] = {m_pSearchAbort};
    const int stopCount = m_pSearchAbort ? 1 : 0;
    if (!m_hPort.IsOpen() || m_hPort.Write(m_Command.Tx, m_Command.nTx, stops, stopCount) != 0)
        return -1;
    if (SearchPause(g_timing.sendDirectWaitMs))
        return -1;
    const int queued = m_hPort.Queued();
    if (queued <= 0)
        return -1;
    m_nRx = 0;
    const int got = m_hPort.Read(reply, queued < kFrameSize ? queued : kFrameSize);
    if (got < 0)
        return -1;
    if (replyLength)
        *replyLength = got;
    return 0;
}
