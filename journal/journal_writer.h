#pragma once
// Writes the desk journal on a thread of its own: the polling thread and the window only
// queue an event, which never waits on the file. A journal that cannot be opened or written
// leaves everything else working; its failure is reported once.
#include "journal/journal_event.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct JournalOptions {
    std::u16string path;
    int keepDays = 400;          // rows of older days are removed at start
    long long maxRows = 2000000; // and all but the newest this many
    size_t maxQueued = 10000;    // beyond it the oldest queued events are dropped
};

class CJournalWriter {
public:
    using Notify = std::function<void()>;

    CJournalWriter() = default;
    ~CJournalWriter(); // Stop
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Starts the thread, which opens (creating) the file and removes the old rows first.
    // `onFailure` is called once, on the writer's thread, when the journal cannot be used;
    // `onWritten` after each batch of rows is in the file.
    void Start(const JournalOptions& options, Notify onFailure = {}, Notify onWritten = {});
    // Queues one event; its time is taken now when it has none. Never blocks on the file.
    void Post(JournalEvent event);
    // Writes what is queued and ends the thread.
    void Stop();
    // Waits until every event posted so far has been written (or dropped); for tests and
    // the end of a run. False when `timeoutMs` passed first.
    bool Flush(int timeoutMs);

    bool Failed() const;
    std::u16string FailureText() const;
    long long Pruned() const; // rows removed at start

private:
    void Run();

    JournalOptions m_options;
    Notify m_onFailure, m_onWritten;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<JournalEvent> m_queue;
    bool m_stop = false;
    bool m_busy = false; // a batch is being written
    bool m_failed = false;
    std::u16string m_failure;
    long long m_pruned = 0;
    std::thread m_thread;
};
