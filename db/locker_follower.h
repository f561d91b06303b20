#pragma once
// Follows the locker file while the station runs. The management program and other desks
// change it all day; a thread of its own, on a connection of its own, notices every change
// that another connection commits (the file's data version), reads the map again off the
// user-interface thread and hands the newest picture over. It also notices the file deleted,
// replaced by another file or become unreadable, and says why. It never writes, and waits
// only a moment for a lock: a busy file is looked at again on the next round.
#include "db/locker_load.h"
#include "platform/files.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;
class CommandTarget;

// What changed in the file since the last Take.
struct LockerFileNews {
    bool hasPicture = false; // `picture` is the file's map as it is now
    LockerPicture picture;
    bool logoChanged = false; // table Logo holds another picture (or none) than before
    // Another file stands at the path now (replaced, or deleted and made anew): connections
    // opened on the old one still read and write the old one.
    bool fileReplaced = false;
    // Why the file cannot be followed now, in Russian; empty while it reads well. The last
    // good picture stays in force meanwhile.
    std::u16string trouble;
    bool troubleChanged = false;
};

class CLockerFollower {
public:
    // How often the file is looked at: a change shows within this and one read.
    static constexpr int kPollMs = 250;
    // The longest a look waits for another program's lock; a busy file is looked at again on
    // the next round instead.
    static constexpr int kBusyWaitMs = 20;

    // `target` is told `notifyId` whenever there is news to Take (never blocking).
    CLockerFollower(CommandTarget* target, int notifyId);
    ~CLockerFollower(); // stops the thread
    CLockerFollower(const CLockerFollower&) = delete;
    CLockerFollower& operator=(const CLockerFollower&) = delete;

    // Starts following `path`; the first round reads the whole map, so nothing committed
    // since the caller's own load is missed. `pollMs` may be shortened by tests.
    void Start(const char16_t* path, int pollMs = kPollMs);
    void Stop();

    // The news gathered since the last call; false when there is none.
    bool Take(LockerFileNews& out);

    // Rounds that found the file unchanged, and maps read: what following costs.
    uint64_t Rounds() const;
    uint64_t Reads() const;

private:
    void Run();
    void Round();
    void CloseConnection();
    void SetTrouble(const std::u16string& trouble);
    void Publish(LockerPicture&& picture, bool logoChanged);

    CommandTarget* m_target;
    int m_notifyId;
    std::u16string m_path;
    int m_pollMs = kPollMs;

    // The follower's thread only.
    sqlite3* m_db = nullptr;
    platform::FileIdentity m_identity;
    bool m_everOpened = false;
    int64_t m_version = -1; // the data version last read whole, -1: read on the next round
    uint64_t m_logoHash = 0;
    bool m_haveLogoHash = false;
    std::u16string m_trouble;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    LockerFileNews m_news;
    bool m_hasNews = false;
    uint64_t m_rounds = 0;
    uint64_t m_reads = 0;
    std::thread m_thread;
};
