#pragma once
// A listener that keeps every outcome the writer reports, for tests to wait on.
#include "db/locker_writer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class OutcomeLog : public LockerWriteListener {
public:
    void OnWriteOutcome(const WriteOutcome& outcome) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outcomes.push_back(outcome);
        m_changed.notify_all();
    }
    // Waits (at most `limit`, a guard against a hang, not a measure) for an outcome of
    // `request` in `state`; true when it came.
    bool WaitFor(uint64_t request, WriteState state,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            for (const WriteOutcome& o : m_outcomes)
                if (o.request == request && o.state == state)
                    return true;
            return false;
        });
    }
    std::vector<WriteOutcome> Of(uint64_t request) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<WriteOutcome> out;
        for (const WriteOutcome& o : m_outcomes)
            if (o.request == request)
                out.push_back(o);
        return out;
    }
    std::vector<WriteState> StatesOf(uint64_t request) const {
        std::vector<WriteState> states;
        for (const WriteOutcome& o : Of(request))
            states.push_back(o.state);
        return states;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<WriteOutcome> m_outcomes;
};
