#pragma once
// A main-window stand-in that records every posted command id, for any thread to post to.
#include "common/command_target.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

class RecordingTarget : public CommandTarget {
public:
    void Post(int id) override {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ids.push_back(id);
        }
        m_changed.notify_all();
    }

    int Count(int id) const {
        std::lock_guard<std::mutex> hold(m_lock);
        return static_cast<int>(std::count(m_ids.begin(), m_ids.end(), id));
    }

    std::vector<int> Ids() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ids;
    }

    // The ids posted since the last Take, the record emptied.
    std::vector<int> Take() {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_ids, {});
    }

    // Waits until `id` was posted at least `count` times; false after `limitMs`.
    bool WaitFor(int id, int count, int limitMs = 10000) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(limitMs), [&] {
            return std::count(m_ids.begin(), m_ids.end(), id) >= count;
        });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_ids;
};
