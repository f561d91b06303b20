#include "journal/journal_writer.h"

#include "common/trace.h"
#include "journal/journal_db.h"
#include "journal/journal_time.h"

#include <chrono>
#include <vector>

CJournalWriter::~CJournalWriter() {
    Stop();
}

void CJournalWriter::Start(const JournalOptions& options, Notify onFailure, Notify onWritten) {
    Stop();
    std::lock_guard lock(m_mutex);
    m_options = options;
    m_onFailure = std::move(onFailure);
    m_onWritten = std::move(onWritten);
    m_stop = false;
    m_failed = false;
    m_failure.clear();
    m_thread = std::thread(&CJournalWriter::Run, this);
}

void CJournalWriter::Post(JournalEvent event) {
    if (event.time.empty())
        event.time = FormatJournalTime(platform::NowLocalDateTime());
    {
        std::lock_guard lock(m_mutex);
        if (m_failed)
            return;
        if (m_queue.size() >= m_options.maxQueued && !m_queue.empty())
            m_queue.pop_front();
        m_queue.push_back(std::move(event));
    }
    m_wake.notify_one();
}

void CJournalWriter::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

bool CJournalWriter::Flush(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_queue.empty() && !m_busy; });
}

bool CJournalWriter::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::u16string CJournalWriter::FailureText() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

long long CJournalWriter::Pruned() const {
    std::lock_guard lock(m_mutex);
    return m_pruned;
}

void CJournalWriter::Run() {
    CJournalDb db;
    std::u16string error;
    // The first batch waits for the file to be opened and cleaned; events queue meanwhile.
    bool usable = db.Open(m_options.path, error);
    long long pruned = 0;
    if (usable) {
        const std::u16string firstDay =
            JournalDayBefore(platform::NowLocalDateTime(), m_options.keepDays);
        pruned = db.Prune(firstDay, m_options.maxRows, error);
        usable = pruned >= 0;
    }
    auto fail = [&](const std::u16string& reason) {
        Notify notify;
        {
            std::lock_guard lock(m_mutex);
            m_failed = true;
            m_failure = reason;
            m_queue.clear();
            notify = m_onFailure;
        }
        m_idle.notify_all();
        Trace(u"Журнал станции недоступен: " + reason);
        if (notify)
            notify();
    };
    {
        std::lock_guard lock(m_mutex);
        m_pruned = pruned > 0 ? pruned : 0;
    }
    if (!usable)
        fail(error);

    std::vector<JournalEvent> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty() && m_stop)
                break;
            batch.assign(std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
            m_queue.clear();
            m_busy = true;
        }
        bool written = false;
        if (!m_failed && db.Append(batch, error))
            written = true;
        else if (!m_failed)
            fail(error);
        batch.clear();
        // The notice goes out before the batch counts as done, so a Flush that returns has
        // seen it made.
        Notify notify;
        {
            std::lock_guard lock(m_mutex);
            if (written)
                notify = m_onWritten;
        }
        if (notify)
            notify();
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
    m_idle.notify_all();
}
