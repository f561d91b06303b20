#include "app/desk/check_reader.h"

#include <QMetaObject>

CCheckReader::CCheckReader(std::u16string journalPath, Done done, QObject* parent)
    : QObject(parent), m_path(std::move(journalPath)), m_done(std::move(done)) {
    m_thread = std::thread([this] { Run(); });
}

CCheckReader::~CCheckReader() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void CCheckReader::Request(std::vector<int32_t> lockers) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pending)
            ++m_unanswered;
        m_request = std::move(lockers);
        m_pending = true;
    }
    m_wake.notify_one();
}

bool CCheckReader::Busy() const {
    return m_unanswered > 0;
}

void CCheckReader::Run() {
    for (;;) {
        std::vector<int32_t> lockers;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            lockers = std::move(m_request);
            m_pending = false;
        }
        std::shared_ptr<const LockerChecks> answer = Read(lockers);
        // Queued to the window's thread; dropped there if this object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, answer] {
                --m_unanswered;
                m_done(answer);
            },
            Qt::QueuedConnection);
    }
}

// The cards laid since the last read change the entries already known.
bool CCheckReader::CatchUp(std::u16string& error) {
    if (!m_primed) {
        m_cache.clear();
        if (!m_reader.MaxId(m_lastId, error))
            return false;
        m_primed = true;
        return true;
    }
    std::vector<JournalCheck> checks;
    if (!m_reader.ChecksSince(m_lastId, checks, error))
        return false;
    for (const JournalCheck& c : checks) {
        m_lastId = c.id;
        auto it = m_cache.find(c.locker);
        if (it == m_cache.end())
            continue; // looked up whole when it is first asked for
        it->second.checked = true;
        it->second.last = c.check;
        if (c.battery > 0) {
            it->second.low = true;
            it->second.lastLow = c.check;
        }
    }
    return true;
}

std::shared_ptr<LockerChecks> CCheckReader::Read(const std::vector<int32_t>& lockers) {
    auto answer = std::make_shared<LockerChecks>();
    if (!m_reader.IsOpen()) {
        m_primed = false;
        if (!m_reader.Open(m_path, answer->error))
            return answer;
    }
    // One view of the file for the catching up and the look-ups: a card laid meanwhile is
    // either in both or in neither.
    m_reader.BeginRead();
    bool ok = CatchUp(answer->error);
    for (size_t i = 0; ok && i < lockers.size(); ++i) {
        const int32_t n = lockers[i];
        auto it = m_cache.find(n);
        if (it == m_cache.end()) {
            LockerChecks::Entry e;
            e.checked = m_reader.LastCheck(n, e.last);
            e.low = e.checked && m_reader.LastLowBattery(n, e.lastLow);
            it = m_cache.emplace(n, std::move(e)).first;
        }
        answer->lockers.emplace(n, it->second);
    }
    m_reader.EndRead();
    if (!ok) {
        // Read again from the start next time (the file may have been replaced).
        m_reader.Close();
        m_primed = false;
        answer->lockers.clear();
    }
    return answer;
}
