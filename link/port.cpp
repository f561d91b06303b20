// CPort: construction, state reset, the last card record, and the error and thread
// accounting that turns any fatal link fault into one notification.
#include "link/port.h"

#include "common/command_target.h"
#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "link/port_internal.h"
#include "platform/port_diagnostics.h"
#include "res/string_ids.h"

#include <cstring>

namespace {
void TraceBox(const char16_t* text) {
    Trace(text);
}
std::atomic<CPort::ErrorBoxHook> s_errorBox{&TraceBox};
} // namespace

thread_local CPortRole t_portRole = CPortRole::None;

void CPort::SetErrorBoxHook(ErrorBoxHook hook) {
    s_errorBox.store(hook ? hook : &TraceBox);
}

CPort::CPort() {
    platform::Event* events[] = {
        &m_hWriteDone,     &m_hStopReader,  &m_hCommEvent,    &m_hStopChecker, &m_hReaderReady,
        &m_Command.hEvent, &m_hReaderAbort, &m_hCheckerAbort, &m_hReaderEnded, &m_hCheckerEnded};
    for (platform::Event* e : events) {
        if (!e->Valid()) {
            char16_t text[kMessageSize];
            FormatText(text, kMessageSize, StringText(111), e->CreateError());
            s_errorBox.load()(text);
        }
    }
    ResetState();
}

CPort::~CPort() {
    // A joinable thread may not be destroyed: stop and join, never detach.
    if (m_hReader.Joinable() || m_hChecker.Joinable())
        StopThreads();
}

void CPort::ResetState() {
    if (m_hReader.Joinable() || m_hChecker.Joinable())
        StopThreads(); // the threads must be gone before their state is cleared
    {
        std::lock_guard<std::mutex> lock(m_lastCardLock);
        m_LastCard = CardRecord{};
        m_LastCard.type = CARD_UNKNOWN;
    }
    m_EventMask = 0;
    m_hPort.Close();
    m_nThreads = 0;
    m_nErrors = 0;
    m_nDropped = 0;
    m_nDamaged = 0;
    m_damagedSinceMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_rxLock);
        m_nRx = 0;
        std::memset(m_RxBuf, 0, sizeof m_RxBuf);
        m_Command.Use = 0;
        std::memset(m_Command.Tx, 0, sizeof m_Command.Tx);
        m_Command.nTx = 0;
        std::memset(m_Command.Rx, 0, sizeof m_Command.Rx);
        m_Command.nRx = 0;
        m_Command.cut = false;
        m_Command.delivered = false;
    }
    std::memset(m_szDevice, 0, sizeof m_szDevice);
    std::memset(m_szPortName, 0, sizeof m_szPortName);
    {
        std::lock_guard<std::mutex> lock(m_messageLock);
        std::memset(m_szMessage, 0, sizeof m_szMessage);
    }
    ClearIdentification();
    platform::Event* events[] = {
        &m_Command.hEvent, &m_hWriteDone,   &m_hStopReader,   &m_hCommEvent,   &m_hStopChecker,
        &m_hReaderReady,   &m_hReaderAbort, &m_hCheckerAbort, &m_hReaderEnded, &m_hCheckerEnded};
    for (platform::Event* e : events)
        e->Reset();
}

bool CPort::scReadDataFromCard(CardRecord& record, char16_t* message) {
    record = CardRecord{};
    return !m_CardReadProc || m_CardReadProc(*this, record, message);
}

CardRecord CPort::LastCard() const {
    std::lock_guard<std::mutex> lock(m_lastCardLock);
    return m_LastCard;
}

void CPort::SetLastCard(const CardRecord& record) {
    std::lock_guard<std::mutex> lock(m_lastCardLock);
    m_LastCard = record;
}

void CPort::PutText(char16_t* text, size_t cap, int messageId, int code, const char16_t* name) {
    if (!text)
        return;
    char16_t local[kMessageSize];
    FormatText(local, kMessageSize, StringText(messageId), code, name ? name : u"");
    if (text == m_szMessage) {
        std::lock_guard<std::mutex> lock(m_messageLock);
        CopyText(m_szMessage, kMessageSize, local);
    } else {
        CopyText(text, cap, local);
    }
}

void CPort::SetMessage(int messageId, bool keep) {
    // The code first: formatting must not disturb what the failed call left.
    const int code = platform::LastError();
    char16_t local[kMessageSize];
    // The reader's waits on the port are named by the calls of the system whose messages they
    // are; where the system names its error codes, the failure is said in its own words.
    const std::string name = code > 0 && (messageId == 224 || messageId == 225)
                                 ? platform::ErrorName(code)
                                 : std::string();
    if (!name.empty())
        FormatText(local, kMessageSize,
                   StringText(messageId == 224 ? IDS_LINK_PORT_GONE : IDS_LINK_PORT_WAIT_FAILED),
                   Utf8ToUtf16(name).c_str(), Utf8ToUtf16(platform::ErrorText(code)).c_str());
    else
        FormatText(local, kMessageSize, StringText(messageId), code);
    if (keep) {
        std::lock_guard<std::mutex> lock(m_messageLock);
        CopyText(m_szMessage, kMessageSize, local);
    }
    Trace(local);
}

void CPort::ReportLinkError(int messageId) {
    // The first fatal error is the cause of the link's end: the errors that follow from it
    // (the other thread's failed wait on the closed port) are traced but do not replace it.
    const bool first = ++m_nErrors == 1;
    SetMessage(messageId, first);
    if (first && t_portRole == CPortRole::Checker && m_replyTimedOut.load()) {
        // The poller's command had no reply in time: the cause says so after the failed step.
        std::lock_guard<std::mutex> lock(m_messageLock);
        char16_t cause[kMessageSize];
        FormatText(cause, kMessageSize, u"%s: %s", std::u16string_view(m_szMessage),
                   std::u16string_view(StringText(237)));
        CopyText(m_szMessage, kMessageSize, cause);
    }
    m_hStopReader.Set();
    m_hStopChecker.Set();
}

void CPort::ThreadFinished(int messageId) {
    // Each worker thread is counted out once, whether its body called this or not.
    if (t_portRole == CPortRole::Checker && m_checkerDone.exchange(true))
        return;
    if (t_portRole == CPortRole::Reader && m_readerDone.exchange(true))
        return;
    const int code = platform::LastError();
    if (--m_nThreads == 0 && m_nErrors != 0) {
        m_hPort.Close();
        PostToMainWindow(ID_LINK_FAILURE);
    }
    platform::SetLastError(code);
    // After a fatal error the message keeps its cause for the window and the journal, which
    // read it on ID_LINK_FAILURE: a thread's end is only traced.
    SetMessage(messageId, m_nErrors == 0);
}
