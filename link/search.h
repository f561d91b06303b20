#pragma once
// The adapter search: a thread that, each time it is asked, tries every listed port in
// order with OpenForSearch and Identify, until one answers with the adapter's banner. Every
// port it passes over is traced with the reason.
// It reports to its dialog only through a SearchTarget and listens only to two events.
#include "link/port.h"
#include "platform/event.h"
#include "platform/thread.h"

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
};

class CAdapterSearch {
public:
    CAdapterSearch(CPort& port, SearchTarget& target);
    ~CAdapterSearch(); // ends the thread as Finish does

    // SEARCH_START: signal m_hStart and create the Scanning thread. False when it cannot run.
    bool StartThread();
    // "Повторить": run another pass.
    void Retry() { m_hStart.Set(); }
    // SEARCH_END_FOUND / SEARCH_END_EXIT: signal m_hExit, wait for the thread up to the
    // search time-out, abort a pass still running (it ends at once, sending nothing more)
    // and join. True when the thread ended within the time-out.
    bool Finish();

    platform::Event m_hExit;
    platform::Event m_hStart;

private:
    void Scanning();
    bool TryPort(const std::u16string& name, char16_t* text);

    CPort& m_port;
    SearchTarget& m_target;
    platform::Thread m_hThread;
    platform::Event m_hAbort;
    platform::Event m_hEnded;
};
