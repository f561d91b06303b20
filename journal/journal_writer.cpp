#include "journal/journal_writer.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/trace.h"
#include "journal/journal_db.h"
#include "journal/journal_time.h"
#include "res/string_ids.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

std::u16string Now() {
    return FormatJournalTime(platform::NowLocalDateTime());
}
} // namespace

CJournalWriter::~CJournalWriter() {
    Stop();
}

void CJournalWriter::Start(const JournalOptions& options, Notify onFailure, Notify onWritten,
                           Notify onRecovered) {
    Stop();
    std::lock_guard lock(m_mutex);
    m_options = options;
    m_onFailure = std::move(onFailure);
    m_onWritten = std::move(onWritten);
    m_onRecovered = std::move(onRecovered);
    m_stop = false;
    m_failed = false;
    m_failure.clear();
    m_dropped = m_droppedInGap = 0;
    m_thread = std::thread(&CJournalWriter::Run, this);
}

void CJournalWriter::Post(JournalEvent event) {
    if (event.time.empty())
        event.time = Now();
    {
        std::lock_guard lock(m_mutex);
        // Bounded whatever happens to the file: the oldest go first, and are counted.
        if (m_queue.size() >= m_options.maxQueued && !m_queue.empty()) {
            m_queue.pop_front();
            ++m_dropped;
            ++m_droppedInGap;
        }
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
    ++m_flushers;
    m_wake.notify_one();
    const bool done = m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return (m_queue.empty() || m_failed) && !m_busy; });
    --m_flushers;
    return done;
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

long long CJournalWriter::Dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void CJournalWriter::Run() {
    CJournalDb db;
    bool open = false;
    std::u16string error;
    // Opens and cleans the file; the first batch waits for it, events queue meanwhile.
    auto openFile = [&] {
        if (!db.Open(m_options.path, error))
            return false;
        const std::u16string firstDay =
            JournalDayBefore(platform::NowLocalDateTime(), m_options.keepDays);
        const long long pruned = db.Prune(firstDay, m_options.maxRows, error);
        if (pruned < 0) {
            db.Close();
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_pruned += pruned;
        return true;
    };
    auto fail = [&](const std::u16string& reason) {
        Notify notify;
        {
            std::lock_guard lock(m_mutex);
            if (m_failed)
                return; // told once per failure
            m_failed = true;
            m_failure = reason;
            m_failedSince = Now();
            m_droppedInGap = 0;
            notify = m_onFailure;
        }
        m_idle.notify_all();
        // Sized for the reason, so it is traced whole.
        std::u16string line(reason.size() + 64, u'\0');
        line.resize(FormatTextArgs(line.data(), line.size(), StringText(IDS_JOURNAL_UNAVAILABLE),
                                   {std::u16string_view(reason)}));
        Trace(line);

        if (notify)
            notify();
    };

    open = openFile();
    if (!open)
        fail(error);

    int pauseMs = m_options.firstRetryMs;
    auto nextTry = std::chrono::steady_clock::now();
    std::vector<JournalEvent> batch;
    for (;;) {
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            // While the journal has failed the thread sleeps until its next try (or the end),
            // however many events arrive: the rate of tries stays bounded.
            if (m_failed)
                m_wake.wait_until(lock, nextTry, [this] { return m_stop; });
            else {
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                // The group: what comes within the pause goes in the same transaction.
                const auto groupEnd =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.groupMs);
                m_wake.wait_until(lock, groupEnd, [this] { return m_stop || m_flushers > 0; });
            }
            stopping = m_stop;
            if (m_queue.empty() && stopping && !m_failed)
                break;
            if (m_failed) {
                // The gap goes first, so the journal reads in order of what happened.
                char16_t text[512];
                FormatTextArgs(text, std::size(text), StringText(IDS_JOURNAL_GAP_DETAIL),
                               {std::u16string_view(m_failedSince), std::u16string_view(Now()),
                                std::u16string_view(m_failure), m_droppedInGap});
                JournalEvent gap;
                gap.time = Now();
                gap.kind = JournalKind::JournalGap;
                gap.detail = text;
                batch.push_back(std::move(gap));
            }
            batch.insert(batch.end(), std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
            m_queue.clear();
            m_busy = true;
        }
        const bool wasFailed = Failed();
        if (!open)
            open = openFile();
        const bool written = open && db.Append(batch, error);
        Notify notify;
        {
            std::lock_guard lock(m_mutex);
            if (written) {
                notify = m_onWritten;
            } else {
                // Kept for the next try, in front of what came meanwhile, within the bound;
                // the gap note is made afresh then.
                if (wasFailed && !batch.empty())
                    batch.erase(batch.begin());
                const size_t room =
                    m_options.maxQueued > m_queue.size() ? m_options.maxQueued - m_queue.size() : 0;
                const size_t keep = std::min(room, batch.size());
                const size_t lost = batch.size() - keep;
                m_dropped += static_cast<long long>(lost);
                m_droppedInGap += static_cast<long long>(lost);
                m_queue.insert(m_queue.begin(),
                               std::make_move_iterator(batch.end() - static_cast<long>(keep)),
                               std::make_move_iterator(batch.end()));
            }
        }
        batch.clear();
        if (!written) {
            // A file that failed to open stays closed; a write that failed keeps the
            // connection, which a freed disk serves again.
            fail(error);
            nextTry = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
            pauseMs = std::min(pauseMs * 2, m_options.longestRetryMs);
        } else if (wasFailed) {
            Notify recovered;
            std::u16string since, reason;
            long long lost = 0;
            {
                std::lock_guard lock(m_mutex);
                m_failed = false;
                since = m_failedSince;
                reason = m_failure;
                lost = m_droppedInGap;
                m_failure.clear();
                recovered = m_onRecovered;
            }
            char16_t text[512];
            FormatTextArgs(text, std::size(text), StringText(IDS_JOURNAL_RECOVERED),
                           {std::u16string_view(since), std::u16string_view(reason), lost});
            Trace(text);
            pauseMs = m_options.firstRetryMs;
            if (recovered)
                recovered();
        }
        // The notice goes out before the batch counts as done, so a Flush that returns has
        // seen it made.
        if (notify)
            notify();
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
        if (stopping && (!written || Failed()))
            break; // the one last try at the end has been made
    }
    m_idle.notify_all();
}
