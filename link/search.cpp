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

#include <algorithm>
#include <chrono>

namespace {
long long SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Contains(const std::vector<std::u16string>& list, const std::u16string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

CAdapterSearch::CAdapterSearch(CPort& port, SearchTarget& target)
    : m_port(port), m_target(target) {}

CAdapterSearch::~CAdapterSearch() {
    Finish();
}

bool CAdapterSearch::StartThread() {
    if (m_hThread.Joinable())
        return false;
    m_watchFirst = false;
    return Start();
}

bool CAdapterSearch::StartWatching() {
    if (m_hThread.Joinable())
        return false;
    m_watchFirst = true; // read by the thread; changed only while none runs
    // The ports there now are looked at before this returns: one that comes while the thread
    // is starting is then a port that appeared.
    m_watch = std::make_unique<platform::PortWatch>();
    char16_t text[CPort::kTextSize];
    m_known.clear();
    m_port.ListPorts(text, m_known);
    m_lastRetry = SteadyMs();
    if (Start())
        return true;
    m_watch.reset();
    return false;
}

bool CAdapterSearch::Start() {
    m_hAbort.Reset();
    m_hEnded.Reset();
    if (!m_watchFirst)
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
        // Between passes that found nothing the thread watches the ports; otherwise it only
        // waits to be asked.
        const intptr_t fd = m_watch ? m_watch->Handle() : -1;
        const unsigned period =
            m_watch ? platform::PortWatch::ComparePeriodMs() : platform::kInfinite;
        const int w = platform::WaitAnyOrReadable(waits, 3, fd, period);
        if (m_watch && (w == 3 || w == platform::kWaitTimeout)) {
            if (WatchStep(w == 3, text)) {
                m_target.Post(SEARCH_FOUND);
                m_target.Post(SEARCH_END_FOUND);
                break;
            }
            if (m_hAbort.IsSet())
                break;
            continue;
        }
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
        // One pass. The watch runs from its start: a port that appears meanwhile is tried
        // within this pass, or at once after it.
        if (!m_watch)
            m_watch = std::make_unique<platform::PortWatch>();
        m_port.ClearIdentification();
        text[0] = 0;
        if (m_port.ListPorts(text, ports) != 0) {
            m_target.ShowError(text);
            m_hStart.Reset();
            m_target.Post(SEARCH_NOT_FOUND);
            continue;
        }
        m_target.SetProgressRange(static_cast<int>(ports.size()));
        for (size_t i = 0; i < ports.size(); ++i) {
            if (result != SEARCH_NOT_FOUND || m_hAbort.IsSet())
                break;
            const std::u16string name = ports[i];
            if (TryPort(name, text) && Found(name))
                result = SEARCH_FOUND;
            m_target.StepProgress();
            if (result == SEARCH_NOT_FOUND)
                TakeAppeared(ports, i + 1);
        }
        if (m_hAbort.IsSet())
            break; // the dialog is gone: nothing more is sent or posted
        m_hStart.Reset();
        m_target.Post(result);
        if (result == SEARCH_FOUND) {
            m_target.Post(SEARCH_END_FOUND);
            break;
        }
        // Nothing found: watch for the adapter's port to come (back) from now on.
        m_known = ports;
        m_pending.clear();
        m_lastRetry = SteadyMs();
    }
    m_watch.reset();
    m_hEnded.Set();
}

void CAdapterSearch::TakeAppeared(PortNameList& ports, size_t next) {
    const intptr_t fd = m_watch->Handle();
    if (fd < 0 || platform::WaitAnyOrReadable(nullptr, 0, fd, 0) != 0)
        return;
    const std::vector<std::u16string> changed = m_watch->Drain();
    PortNameList now;
    char16_t ignored[CPort::kTextSize];
    if (m_port.ListPorts(ignored, now) != 0)
        return;
    PortNameList add;
    for (const std::u16string& name : now) {
        const auto at = std::find(ports.begin(), ports.end(), name);
        const bool tried = at != ports.end() && static_cast<size_t>(at - ports.begin()) < next;
        if (at == ports.end() || (tried && Contains(changed, name)))
            add.push_back(name);
    }
    ports.insert(ports.begin() + static_cast<std::ptrdiff_t>(next), add.begin(), add.end());
}

bool CAdapterSearch::Found(const std::u16string& name) {
    m_found = name;
    m_lastAdapter = name;
    return true;
}

bool CAdapterSearch::WatchStep(bool signalled, char16_t* text) {
    std::vector<std::u16string> changed;
    if (signalled)
        changed = m_watch->Drain();
    PortNameList ports;
    text[0] = 0;
    if (m_port.ListPorts(text, ports) != 0)
        return false; // said by the pass that fails the same way; the next look tries again
    // A port is tried when it is new in the list or its node was made again (a listed path,
    // KEYVANE_PORTS), and, for a while, one that appeared but could not be opened yet (udev
    // gives the desk's group its access a moment after the node appears).
    const long long now = SteadyMs();
    std::vector<std::u16string> candidates;
    for (const std::u16string& name : ports)
        if (!Contains(m_known, name) || Contains(changed, name))
            candidates.push_back(name);
    m_known = ports;
    std::erase_if(m_pending, [&](const Pending& p) {
        return now - p.since >= kNewPortGraceMs || !Contains(ports, p.port);
    });
    for (const Pending& p : m_pending)
        if (!Contains(candidates, p.port))
            candidates.push_back(p.port);
    // Only while listed: a port that is gone comes back as a port that appears, and trying
    // it meanwhile would only trace its absence every few seconds. A list that keeps the port
    // while its device is gone (Windows ports of a driver that stays loaded) tells nothing of
    // its return: while its open fails that way, the port is tried at every look (a failed
    // open costs nothing), so the adapter is found within a look of its return.
    const bool retryDue = !m_lastAdapter.empty() && Contains(ports, m_lastAdapter) &&
                          (m_lastAdapterAbsent || now - m_lastRetry >= kLastPortRetryMs);
    if (retryDue && !Contains(candidates, m_lastAdapter)) {
        m_lastRetry = now;
        candidates.push_back(m_lastAdapter);
    }
    for (const std::u16string& name : candidates) {
        if (m_hAbort.IsSet() || m_hExit.IsSet() || m_hStart.IsSet())
            return false;
        m_port.ClearIdentification();
        const bool again = m_lastAdapterAbsent && retryDue && name == m_lastAdapter;
        if (TryPort(name, text, again)) {
            m_target.WatchPass(name.c_str(), !(retryDue && name == m_lastAdapter));
            return Found(name);
        }
        const bool pending = std::any_of(m_pending.begin(), m_pending.end(),
                                         [&](const Pending& p) { return p.port == name; });
        if (m_openFailed && !pending && !(retryDue && name == m_lastAdapter))
            m_pending.push_back({name, now});
        else if (!m_openFailed)
            std::erase_if(m_pending, [&](const Pending& p) { return p.port == name; });
    }
    return false;
}

// One port of a pass: true when the adapter answered there. A port passed over is traced with
// the reason (the messages of ports that fail are not shown in the dialog), and one this user
// may not open is reported to the dialog, which tells how to grant the access.
bool CAdapterSearch::TryPort(const std::u16string& name, char16_t* text, bool quietOpen) {
    text[0] = 0;
    char16_t line[CPort::kMessageSize];
    const int opened = m_port.OpenForSearch(name.c_str(), text);
    const int code = platform::LastError();
    m_openFailed = opened == 1;
    if (name == m_lastAdapter)
        m_lastAdapterAbsent = opened == 1 && !platform::IsAccessDenied(code);
    if (opened == 1 && quietOpen && m_lastAdapterAbsent)
        return false; // traced when it first failed so; the same every look says nothing new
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
