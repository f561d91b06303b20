#pragma once
// The adapter search: a thread that, each time it is asked, tries every listed port in
// order with OpenForSearch and Identify, until one answers with the adapter's banner.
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

    CPort& m_port;
    SearchTarget& m_target;
    platform::Thread m_hThread;
    platform::Event m_hAbort;
    platform::Event m_hEnded;
};
