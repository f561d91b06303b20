#pragma once
// The last checks at this desk of the lockers the reports list, read on a thread of its own
// with its own connection to the journal, so a year of rows never holds up the window. It
// keeps what it has read: a refresh reads only the cards laid since the last one, and looks
// up only lockers it has not seen yet.
#include "journal/journal_reader.h"

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct LockerChecks {
    struct Entry {
        bool checked = false; // a card of the locker was laid here
        LockerCheck last;
        bool low = false; // one of them reported a low battery
        LockerCheck lastLow;
    };
    std::unordered_map<int32_t, Entry> lockers;
    std::u16string error; // why the journal could not be read; the lockers are then unknown
};

class CCheckReader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(std::shared_ptr<const LockerChecks>)>;

    // `done` runs on the thread of this object (the window's) with each answer.
    CCheckReader(std::u16string journalPath, Done done, QObject* parent = nullptr);
    ~CCheckReader() override; // waits for a read under way to end

    // Asks for the checks of `lockers`; a request not yet begun is replaced by a newer one.
    void Request(std::vector<int32_t> lockers);
    // Requests asked and not answered yet.
    bool Busy() const;

private:
    void Run();
    std::shared_ptr<LockerChecks> Read(const std::vector<int32_t>& lockers);
    bool CatchUp(std::u16string& error);

    const std::u16string m_path;
    Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_pending = false;
    int m_unanswered = 0; // touched on the window's thread only
    std::vector<int32_t> m_request;
    // The worker's own, never touched by the window.
    CJournalReader m_reader;
    bool m_primed = false;
    long long m_lastId = 0;
    std::unordered_map<int32_t, LockerChecks::Entry> m_cache;
    std::thread m_thread;
};
