// CPort: starting and stopping the two worker threads. A thread is never killed: one that
// has not ended in time gets its abort event, which every wait inside it watches, and is
// joined.
#include "link/port.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/timing.h"
#include "link/port_internal.h"

#include <cerrno>

void CPort::RunReader() {
    t_portRole = CPortRole::Reader;
    ReadDataFromPort();
    m_hReaderEnded.Set();
}

void CPort::RunChecker() {
    t_portRole = CPortRole::Checker;
    m_CheckerProc(this);
    if (!m_checkerDone.load())
        ThreadFinished(229); // a body that returned without counting itself out
    m_hCheckerEnded.Set();
}

int CPort::CheckerWait(platform::Event* const* events, int count, unsigned timeoutMs) {
    constexpr int kMax = 8;
    if (count < 0 || count > kMax) {
        platform::SetLastError(EINVAL);
        return platform::kWaitFailed;
    }
    platform::Event* waits[kMax + 1];
    for (int i = 0; i < count; ++i)
        waits[i] = events[i];
    waits[count] = &m_hCheckerAbort;
    const int r = platform::WaitAny(waits, count + 1, timeoutMs);
    if (r == platform::kWaitFailed && m_checkerAborting.load())
        return kAborted;
    return r == count ? kAborted : r;
}

int CPort::StartThreads(char16_t* text) {
    if (m_hReader.Joinable() || m_hChecker.Joinable())
        StopThreads(); // threads that ended after a failure are joined before new ones start
    m_nThreads = 0;
    m_nErrors = 0;
    if (m_State != 2) {
        PutText(text, kTextSize, 194, 0, nullptr);
        return 0;
    }
    if (!m_CheckerProc) {
        PutText(text, kTextSize, 193, EINVAL, nullptr);
        return EINVAL;
    }
    m_hReaderAbort.Reset();
    m_hCheckerAbort.Reset();
    m_checkerAborting = false;
    m_hReaderEnded.Reset();
    m_hCheckerEnded.Reset();
    m_readerDone = false;
    m_checkerDone = false;

    // Both are counted before either runs: a reader that fails at once must not count out
    // to zero (and report the failure) before the poller is even counted in.
    m_nThreads = 2;
    if (const int code =
            m_hReader.Start([](void* self) { static_cast<CPort*>(self)->RunReader(); }, this);
        code != 0) {
        m_nThreads = 0;
        PutText(text, kTextSize, 192, code, nullptr);
        return code; // no poller without a reader: it would wait for it forever
    }
    if (const int code =
            m_hChecker.Start([](void* self) { static_cast<CPort*>(self)->RunChecker(); }, this);
        code != 0) {
        platform::SetLastError(code);
        ThreadFinished(193); // counts the poller out as if it had run and ended
        PutText(text, kTextSize, 193, code, nullptr);
        return code;
    }
    return 0;
}

int CPort::WaitForEnd(platform::Event& ended, unsigned timeoutMs) {
    platform::Event* waits[] = {&ended};
    return platform::WaitAny(waits, 1, timeoutMs) == 0 ? 0 : -1;
}

int CPort::StopThreads() {
    int result = 0;
    if (m_hReader.Joinable() || m_hChecker.Joinable()) {
        // The poller first, while the reader still runs: its last command needs the reader.
        m_hStopChecker.Set();
        if (m_hChecker.Joinable()) {
            if (WaitForEnd(m_hCheckerEnded, g_timing.stopThreadMs) != 0) {
                m_checkerAborting = true;
                m_hCheckerAbort.Set();
                result -= 1;
            }
            m_hChecker.Join();
        }
        m_hStopReader.Set();
        if (m_hReader.Joinable()) {
            if (WaitForEnd(m_hReaderEnded, g_timing.stopThreadMs) != 0) {
                m_hReaderAbort.Set();
                result -= 1;
            }
            m_hReader.Join();
        }
    }
    m_hPort.Close();
    return result;
}
