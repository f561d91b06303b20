// The crash and session-end soak: the station's writer and its outbox in a child process that
// lays client cards' writes while a second program holds the locker file at random, ended at a
// random moment, 50 times: with SIGKILL, or (with --session-end) with SIGTERM, on which the
// child ends its writer as the station ends a session (a grace, then the waiting writes kept
// in the outbox). Between the end and the next start the office changes one locker's Status.
// Then the start-up's settling runs on the file the child left. Counted, from what the child
// had shown (each line flushed as it was shown):
//   saved states missing from the file: a state shown as saved whose locker's row holds
//     something else, with no later state of that locker put since (the office's locker
//     aside);
//   waiting states neither applied nor named: a state shown as asked for or waiting, not
//     saved, that the settling neither wrote nor named;
//   writes applied over a newer change: the office's change after the end undone by the
//     settling.
// All must be 0. KV_SOAK_WITHOUT_OUTBOX=1 leaves the outbox out, for the figures without it.
//   crash_soak_bench [rounds] [--session-end]
#include "common/text.h"
#include "db/locker_db.h"
#include "db/locker_writer.h"
#include "journal/write_outbox.h"
#include "tests/support/lock_holder.h"
#include "tests/support/query_int.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int kLockers = 20;

volatile std::sig_atomic_t g_end = 0;
void OnTerm(int) {
    g_end = 1;
}

// The child: the card path of the station without the window. Lines on stdout:
//   put L S F      about to be kept (before the outbox)
//   shown L S F    kept, handed to the writer: the dialog says it is being written
//   waiting L S F  the writer says the file is busy
//   saved L S F    the writer says it is in the file
int Child(const char* lockerPath, const char* dataFolder, unsigned seed) {
    CWriteOutbox outbox;
    std::u16string error;
    if (!outbox.Open(OutboxPathIn(Utf8ToUtf16(dataFolder)), error))
        return 3;
    std::mutex modelMutex;
    std::map<int32_t, std::pair<int32_t, int32_t>> model; // what the map shows: saved rows
    for (int n = 1; n <= kLockers; ++n)
        model[n] = {QueryInt(lockerPath,
                             "SELECT Status FROM Boxes WHERE N = " + std::to_string(n) + ";", 5000),
                    QueryInt(lockerPath,
                             "SELECT Flags FROM Boxes WHERE N = " + std::to_string(n) + ";", 5000)};
    struct Shown : LockerWriteListener {
        std::mutex* mutex;
        std::map<int32_t, std::pair<int32_t, int32_t>>* model;
        void OnWriteOutcome(const WriteOutcome& o) override {
            const char* word = o.state == WriteState::Saved     ? "saved"
                               : o.state == WriteState::Waiting ? "waiting"
                               : o.state == WriteState::Kept    ? "kept"
                                                                : nullptr;
            if (o.state == WriteState::Saved) {
                std::lock_guard lock(*mutex);
                (*model)[o.locker] = {o.Status, o.Flags};
            }
            if (word) {
                std::printf("%s %d %d %lld\n", word, o.locker, o.Status,
                            static_cast<long long>(o.Flags));
                std::fflush(stdout);
            }
        }
    } shown;
    shown.mutex = &modelMutex;
    shown.model = &model;
    CLockerWriter writer;
    writer.AddListener(&outbox); // first, as the station does
    writer.AddListener(&shown);
    if (!writer.Open(Utf8ToUtf16(lockerPath).c_str(), error))
        return 4;
    std::mt19937 random(seed);
    // For the figure without the outbox: what a kill lost before it existed.
    const bool withoutOutbox = std::getenv("KV_SOAK_WITHOUT_OUTBOX") != nullptr;
    std::signal(SIGTERM, OnTerm);
    while (!g_end) {
        const int32_t locker = 1 + static_cast<int32_t>(random() % kLockers);
        std::pair<int32_t, int32_t> seen;
        {
            std::lock_guard lock(modelMutex);
            seen = model[locker];
        }
        LockerWrite pending;
        const int32_t flags = writer.Pending(locker, pending) ? pending.Flags : seen.second;
        LockerWrite w = CardLockerWrite(locker, flags, static_cast<int>(random() % 2),
                                        static_cast<int>(random() % 16));
        w.seen = {true, seen.first, seen.second};
        std::printf("put %d %d %lld\n", w.locker, w.Status, static_cast<long long>(w.Flags));
        std::fflush(stdout);
        if (!withoutOutbox)
            outbox.Put(w);
        std::printf("shown %d %d %lld\n", w.locker, w.Status, static_cast<long long>(w.Flags));
        std::fflush(stdout);
        writer.Submit(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 80));
    }
    // The end of a session: the station's grace, then what still waits is kept for the next
    // start.
    writer.Finish(CLockerWriter::kShutdownGraceMs, !withoutOutbox);
    std::fflush(stdout);
    return 0;
}

struct Event {
    std::string word;
    int locker, status, flags;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return Child(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
    int rounds = 50;
    bool sessionEnd = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--session-end")
            sessionEnd = true;
        else
            rounds = std::atoi(argv[i]);
    }
    const std::filesystem::path dir = MakeTempDir("kv-crash-soak");
    const std::string locker = (dir / "qmlocks.db").string();
    {
        lockerdb::LockerDbMaker maker;
        if (!maker.Create(locker) || !maker.AddSheet({1, "Sheet", 1}))
            return 1;
        for (int n = 1; n <= kLockers; ++n) {
            lockerdb::BoxRow box;
            box.N = n;
            box.sheet = 1;
            box.status = 1;
            box.flags = 0x10;
            maker.AddBox(box);
        }
    }
    std::mt19937 random(20261219);
    long shownSaved = 0, savedMissing = 0, shownPending = 0, applied = 0, named = 0, neither = 0;
    long commitsSeen = 0, holds = 0, overNewer = 0, kept = 0;
    for (int round = 0; round < rounds; ++round) {
        int out[2];
        if (pipe(out) != 0)
            return 1;
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            const std::string seed = std::to_string(random());
            execl("/proc/self/exe", argv[0], "--child", locker.c_str(),
                  (dir.string() + "/").c_str(), seed.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        std::string lines;
        std::thread reader([&] {
            char buf[4096];
            ssize_t n;
            while ((n = read(out[0], buf, sizeof buf)) > 0)
                lines.append(buf, static_cast<size_t>(n));
        });
        // Another program takes the file at random: a hold, a gap, and again.
        std::atomic<bool> stop{false};
        std::atomic<long> roundHolds{0};
        std::thread holder([&, seed = random()] {
            std::mt19937 r(seed);
            LockHolder h;
            while (!stop) {
                const char* mode = r() % 2 ? "exclusive" : "immediate";
                // At a session's end, holds longer than the grace now and then, so that
                // writes are still waiting when it runs out.
                const int ms = sessionEnd ? 500 + static_cast<int>(r() % 5500)
                                          : 100 + static_cast<int>(r() % 900);
                if (!h.Start(locker, mode, ms))
                    break;
                ++roundHolds;
                h.WaitReleased();
                std::this_thread::sleep_for(std::chrono::milliseconds(r() % 300));
            }
            h.Stop();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 2700));
        kill(child, sessionEnd ? SIGTERM : SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        stop = true;
        holder.join();
        holds += roundHolds;
        reader.join();
        close(out[0]);

        // What the child showed, in order.
        std::vector<Event> events;
        std::istringstream in(lines);
        for (Event e; in >> e.word >> e.locker >> e.status >> e.flags;)
            events.push_back(e);
        // The office changes one locker after the end: newer than every card of the run.
        // A real change: a Status the row does not hold (16, or 32 where it holds 16).
        const int office = 1 + static_cast<int>(random() % kLockers);
        const std::string where = " WHERE N = " + std::to_string(office) + ";";
        const int officeStatus =
            QueryInt(locker, "SELECT Status FROM Boxes" + where, 5000) == 16 ? 32 : 16;
        QueryInt(locker, "UPDATE Boxes SET Status = " + std::to_string(officeStatus) + where, 5000);
        // The start-up's settling on what the child left.
        CWriteOutbox outbox;
        std::u16string error;
        outbox.Open(OutboxPathIn(Utf8ToUtf16(dir.string() + "/")), error);
        std::vector<RecoveredWrite> settled;
        if (!RecoverOutbox(outbox, Utf8ToUtf16(locker).c_str(), 5000, settled, error)) {
            std::fprintf(stderr, "round %d: settling failed: %s\n", round,
                         Utf16ToUtf8(error).c_str());
            return 1;
        }
        std::map<int, const RecoveredWrite*> byLocker;
        for (const RecoveredWrite& r : settled)
            byLocker[r.entry.write.locker] = &r;
        if (QueryInt(locker, "SELECT Status FROM Boxes" + where, 5000) != officeStatus)
            ++overNewer;
        for (int n = 1; n <= kLockers; ++n) {
            if (n == office) {
                // The office's locker: its row is the office's now.
                continue;
            }
            const int fileStatus =
                QueryInt(locker, "SELECT Status FROM Boxes WHERE N = " + std::to_string(n) + ";");
            const int fileFlags =
                QueryInt(locker, "SELECT Flags FROM Boxes WHERE N = " + std::to_string(n) + ";");
            // The last state of the locker shown saved, and whether one was put after it.
            int lastSaved = -1, lastShown = -1, lastPut = -1;
            for (size_t i = 0; i < events.size(); ++i) {
                if (events[i].locker != n)
                    continue;
                if (events[i].word == "saved")
                    lastSaved = static_cast<int>(i);
                else if (events[i].word == "put")
                    lastPut = static_cast<int>(i);
                else if (events[i].word == "kept")
                    continue;
                else
                    lastShown = static_cast<int>(i);
            }
            if (lastSaved >= 0) {
                ++shownSaved;
                const Event& s = events[static_cast<size_t>(lastSaved)];
                const bool later = lastPut > lastSaved;
                if (!later && (fileStatus != s.status || fileFlags != s.flags))
                    ++savedMissing;
            }
            // A state shown but not saved after it: written at the settling or named by it.
            if (lastShown > lastSaved && lastShown >= 0) {
                ++shownPending;
                const Event& w = events[static_cast<size_t>(lastShown)];
                auto it = byLocker.find(n);
                if (it != byLocker.end()) {
                    if (it->second->result == RecoveredWrite::Result::Applied)
                        ++applied;
                    else
                        ++named;
                } else if (fileStatus == w.status && fileFlags == w.flags) {
                    ++applied; // the writer had it in the file just before the kill
                } else {
                    ++neither;
                }
            }
        }
        for (const Event& e : events) {
            commitsSeen += e.word == "saved";
            kept += e.word == "kept";
        }
    }
    RemoveTempDir(dir);
    std::printf("rounds (%s): %d\nholds by the other program: %ld\nsaves shown: %ld\n"
                "writes kept at the end: %ld\n"
                "lockers whose last shown state was saved: %ld\n"
                "  saved states missing from the file: %ld\n"
                "lockers whose last shown state waited: %ld\n"
                "  applied (by the settling or just before the kill): %ld\n"
                "  named by the settling (a newer state in the file): %ld\n"
                "  neither applied nor named: %ld\n"
                "writes applied over a newer change (the office's after the end): %ld\n",
                sessionEnd ? "session end, SIGTERM" : "kill -9", rounds, holds, commitsSeen, kept,
                shownSaved, savedMissing, shownPending, applied, named, neither, overNewer);
    return savedMissing == 0 && neither == 0 && overNewer == 0 ? 0 : 1;
}
