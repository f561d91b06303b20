// The adapter search thread: one pass per m_hStart, every listed port tried in order until
// one answers with the banner.
#include "link/search.h"

#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/timing.h"
#include "common/trace.h"
#include "link/port_failure.h"
#include "platform/port_diagnostics.h"
#include "res/string_ids.h"

CAdapterSearch::CAdapterSearch(CPort& port, SearchTarget& target)
    : m_port(port), m_target(target) {}

CAdapterSearch::~CAdapterSearch() {
    Finish();
}

bool CAdapterSearch::StartThread() {
    if (m_hThread.Joinable())
        return false;
    m_hAbort.Reset();
    m_hEnded.Reset();
    m_hStart.Set();
    m_port.SetSearchAbort(&m_hAbort);
    auto scanning = [](void* self) { static_cast<CAdapterSearch*>(self)->Scanning(); };
    if (m_hThread.Start(scanning, this) != 0) {
        m_port.SetSearchAbort(nullptr);
        return false;
    }
    return true;
}

bool CAdapterSearch::Finish() {
    if (!m_hThread.Joinable())
        return true;
    m_hExit.Set();
    platform::Event* waits[] = {&m_hEnded};
    const bool inTime = platform::WaitAny(waits, 1, g_timing.searchThreadMs) == 0;
    if (!inTime)
        m_hAbort.Set(); // the pass ends at once: every wait in it watches this event
    m_hThread.Join();
    m_port.SetSearchAbort(nullptr);
    m_hExit.Reset();
    m_hStart.Reset();
    return inTime;
}

void CAdapterSearch::Scanning() {
    int result = SEARCH_NOT_FOUND;
    m_port.ResetState();
    PortNameList ports;
    char16_t text[CPort::kTextSize];
    for (;;) {
        platform::Event* waits[] = {&m_hExit, &m_hStart, &m_hAbort};
        const int w = platform::WaitAny(waits, 3, platform::kInfinite);
        if (w == 0 || w == 2) {
            if (w == 0)
                m_target.Post(SEARCH_NOT_FOUND);
            break;
        }
        if (w != 1) {
            m_port.ReportLinkError(217);
            m_target.Post(SEARCH_NOT_FOUND);
            break;
        }
        // One pass.
        m_port.ClearIdentification();
        text[0] = 0;
        if (m_port.ListPorts(text, ports) != 0) {
            m_target.ShowError(text);
            m_hStart.Reset();
            m_target.Post(SEARCH_NOT_FOUND);
            continue;
        }
        m_target.SetProgressRange(static_cast<int>(ports.size()));
        for (const std::u16string& name : ports) {
            if (result != SEARCH_NOT_FOUND || m_hAbort.IsSet())
                break;
            if (TryPort(name, text))
                result = SEARCH_FOUND;
            m_target.StepProgress();
        }
        if (m_hAbort.IsSet())
            break; // the dialog is gone: nothing more is sent or posted
        m_hStart.Reset();
        m_target.Post(result);
        if (result == SEARCH_FOUND) {
            m_target.Post(SEARCH_END_FOUND);
            break;
        }
    }
    m_hEnded.Set();
}

// One port of a pass: true when the adapter answered there. A port passed over is traced with
// the reason (the messages of ports that fail are not shown in the dialog), and one this user
// may not open is reported to the dialog, which tells how to grant the access.
bool CAdapterSearch::TryPort(const std::u16string& name, char16_t* text) {
    text[0] = 0;
    char16_t line[CPort::kMessageSize];
    const int opened = m_port.OpenForSearch(name.c_str(), text);
    const int code = platform::LastError();
    if (opened == 1) {
        FormatText(line, CPort::kMessageSize, StringText(IDS_SEARCH_PORT_NOT_OPENED), text,
                   OpenFailureReason(code).c_str());
        Trace(line);
        if (platform::IsAccessDenied(code))
            m_target.PortDenied(
                name.c_str(),
                AccessAdviceText(name.c_str(), platform::RightsOf(name.c_str())).c_str());
        return false;
    }
    if (opened != 0) {
        FormatText(line, CPort::kMessageSize, StringText(IDS_SEARCH_PORT_NO_SPEED), name,
                   platform::ErrorText(code).c_str());
        Trace(line);
        return false;
    }
    m_port.m_szReply[0] = 0; // what this port answers, not the one before
    if (m_port.Identify())
        return true;
    if (m_hAbort.IsSet())
        return false;
    FormatText(line, CPort::kMessageSize,
               m_port.m_szReply[0] ? StringText(IDS_SEARCH_PORT_NOT_ADAPTER)
                                   : StringText(IDS_SEARCH_PORT_NO_ANSWER),
               name);
    Trace(line);
    return false;
}
