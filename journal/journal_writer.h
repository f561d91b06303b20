#pragma once
// Writes the desk journal on a thread of its own: the polling thread and the window only
// queue an event, which never waits on the file. A journal that cannot be opened or written
// leaves everything else working; each failure is reported once, and the writer tries again
// at a bounded rate (a full disk that gets space again, a file that becomes writable). When it
// can write again, it writes what was kept meanwhile and one event that names the gap: from
// when, why, and how many events did not fit in the queue and were lost.
//
// Events are written in groups: the first event of a group waits a short while for the ones
// that follow it (a card's read and its write's outcome come milliseconds apart), and the
// group goes in one transaction, one sync. The sync never falls on a card's way to its row:
// it comes after the row is written, on this thread.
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
    size_t maxQueued = 10000;    // beyond it the oldest queued events are dropped (counted)
    // After a failure the next try comes after the first pause, each further one after twice
    // the last, up to the longest.
    int firstRetryMs = 1000;
    int longestRetryMs = 60000;
    // How long the first event of a group waits for more before the group is written; a
    // Flush or the end of the run writes at once.
    int groupMs = 250;
};

class CJournalWriter {
public:
    using Notify = std::function<void()>;

    CJournalWriter() = default;
    ~CJournalWriter(); // Stop
    CJournalWriter(const CJournalWriter&) = delete;
    CJournalWriter& operator=(const CJournalWriter&) = delete;

    // Starts the thread, which opens (creating) the file and removes the old rows first.
    // `onFailure` is called on the writer's thread each time the journal stops being usable,
    // `onRecovered` each time it is usable again, `onWritten` after each batch of rows is in
    // the file.
    void Start(const JournalOptions& options, Notify onFailure = {}, Notify onWritten = {},
               Notify onRecovered = {});
    // Queues one event; its time is taken now when it has none. Never blocks on the file.
    void Post(JournalEvent event);
    // Writes what is queued (one more try when the journal has failed) and ends the thread.
    void Stop();
    // Waits until every event posted so far has been written, or the journal has failed with
    // events kept for the next try; for tests and the end of a run. False when `timeoutMs`
    // passed first.
    bool Flush(int timeoutMs);

    bool Failed() const; // failed now: the events wait for the next try
    std::u16string FailureText() const;
    long long Pruned() const;  // rows removed at start
    long long Dropped() const; // events lost so far because the queue was full

private:
    void Run();

    JournalOptions m_options;
    Notify m_onFailure, m_onWritten, m_onRecovered;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<JournalEvent> m_queue;
    bool m_stop = false;
    bool m_busy = false; // a batch is being written
    int m_flushers = 0;  // callers of Flush waiting: the group is written without its pause
    bool m_failed = false;
    std::u16string m_failure;
    std::u16string m_failedSince; // the journal time of the failure
    long long m_pruned = 0;
    long long m_dropped = 0;      // over the whole run
    long long m_droppedInGap = 0; // since the failure
    std::thread m_thread;
};
