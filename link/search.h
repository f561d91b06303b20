#pragma once
// The adapter search: a thread that, each time it is asked, tries every listed port in
// order with OpenForSearch and Identify, until one answers with the adapter's banner. Every
// port it passes over is traced with the reason.
// It reports to its dialog only through a SearchTarget and listens only to two events.
#include "link/port.h"
#include "platform/event.h"
#include "platform/port_watch.h"
#include "platform/thread.h"

#include <memory>
#include <string>
#include <vector>

class SearchTarget {
public:
    virtual ~SearchTarget() = default;
    virtual void Post(int id) = 0;              // SEARCH_NOT_FOUND, SEARCH_FOUND, SEARCH_END_FOUND
    virtual void SetProgressRange(int max) = 0; // range 0..max, step 1
    virtual void StepProgress() = 0;            // one port tried
    virtual void ShowError(const char16_t* text) = 0; // the port list failed; must not block
    // A port of this pass was passed over because this user may not open it (before the pass
    // posts SEARCH_NOT_FOUND or SEARCH_FOUND), with the advice that its rights call for
    // (empty where the system keeps none); must not block.
    virtual void PortDenied(const char16_t* /*port*/, const char16_t* /*advice*/) {}
    // A pass that no click started found the adapter on `port` (before SEARCH_FOUND):
    // `appeared` when the port had just appeared, else the last adapter's port tried again.
    // Must not block.
    virtual void WatchPass(const char16_t* /*port*/, bool /*appeared*/) {}
};

class CAdapterSearch {
public:
    CAdapterSearch(CPort& port, SearchTarget& target);
    ~CAdapterSearch(); // ends the thread as Finish does

    // SEARCH_START: signal m_hStart and create the Scanning thread. False when it cannot run.
    bool StartThread();
    // The thread without a first pass: it only watches, as after a pass that found nothing.
    bool StartWatching();
    // "Повторить": run another pass.
    void Retry() { m_hStart.Set(); }
    // The port where the adapter last answered in this run (empty: none); after a pass that
    // found nothing it is tried again every kLastPortRetryMs. Set before the thread starts.
    void SetLastAdapterPort(const std::u16string& port) { m_lastAdapter = port; }
    // The port where this search found the adapter (after SEARCH_FOUND).
    std::u16string FoundPort() const { return m_found; }
    static constexpr unsigned kLastPortRetryMs = 3000;
    // A port that appeared but could not be opened (udev has not given it its group yet) is
    // tried again at every look for this long.
    static constexpr unsigned kNewPortGraceMs = 10000;
    // SEARCH_END_FOUND / SEARCH_END_EXIT: signal m_hExit, wait for the thread up to the
    // search time-out, abort a pass still running (it ends at once, sending nothing more)
    // and join. True when the thread ended within the time-out.
    bool Finish();

    platform::Event m_hExit;
    platform::Event m_hStart;

private:
    bool Start();
    void Scanning();
    // `quietOpen`: an open that fails as the port's last try did is not traced again.
    bool TryPort(const std::u16string& name, char16_t* text, bool quietOpen = false);
    // After a pass that found nothing: the ports that appeared or changed since the last
    // look, and the last adapter's port when its retry is due. True when one was the adapter.
    bool WatchStep(bool signalled, char16_t* text);
    bool Found(const std::u16string& name);
    // During a pass: the ports that appeared since it began go next in `ports` (at `next`).
    void TakeAppeared(PortNameList& ports, size_t next);

    CPort& m_port;
    SearchTarget& m_target;
    platform::Thread m_hThread;
    platform::Event m_hAbort;
    platform::Event m_hEnded;
    // Owned by the thread while it runs.
    std::unique_ptr<platform::PortWatch> m_watch; // set while watching
    bool m_watchFirst = false;                    // StartWatching: no first pass
    std::vector<std::u16string> m_known;          // the port list at the last look
    std::u16string m_lastAdapter;
    std::u16string m_found;
    long long m_lastRetry = 0; // when the last adapter's port was last tried (ms)
    struct Pending {
        std::u16string port;
        long long since;
    };
    std::vector<Pending> m_pending; // appeared, not opened yet
    bool m_openFailed = false;      // the last TryPort could not open its port
    // The last adapter's port is listed but its last try could not open it (not for want of
    // rights): its device is gone while the list keeps it.
    bool m_lastAdapterAbsent = false;
};
