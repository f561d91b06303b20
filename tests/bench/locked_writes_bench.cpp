// Client cards laid every second while a second program takes the locker file's lock for
// 8 s in every 10 s (from the third second on, once the first card has read the keys), through the
// real parts: the simulated adapter on a pseudo-terminal, the polling thread with its key reader,
// the check-card host and dialogs on a Qt event loop (offscreen), the writer. Reports the longest
// stall of the user-interface thread (a 10 ms heartbeat), the longest gap between two card reads,
// the delay from each release to the rows written after it, and lost updates (a locker whose row
// does not hold the last card's state, or a write that failed). Budget: stall < 50 ms, poll gap <=
// 600 ms, row <= 1 s after the release, 0 lost. Usage: locked_writes_bench [seconds, at least 120
// by default]
#include "cards/card_poller.h"
#include "cards/ui/card_dialog_host.h"
#include "common/command_target.h"
#include "common/commands.h"
#include "common/text.h"
#include "db/key_table_reader.h"
#include "db/locker_db.h"
#include "db/locker_writer.h"
#include "link/port.h"
#include "tests/support/found_port.h"
#include "tests/support/lock_holder.h"
#include "tests/support/query_int.h"
#include "tools/kx2207-sim/simulator.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = LockHolder::Clock;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Every outcome with the moment it came.
class TimedOutcomes : public LockerWriteListener {
public:
    struct Entry {
        WriteOutcome outcome;
        Clock::time_point at;
    };
    void OnWriteOutcome(const WriteOutcome& o) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({o, Clock::now()});
    }
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// The main window's part: a changed card goes to the host on the user-interface thread.
class BenchTarget : public CommandTarget {
public:
    BenchTarget(QObject* ui, CPort& port, CCardDialogHost& host)
        : m_ui(ui), m_port(port), m_host(host) {}
    void Post(int id) override {
        if (id == ID_CARD_CHANGED)
            QMetaObject::invokeMethod(
                m_ui, [this] { m_host.OnCardChanged(m_port.LastCard()); }, Qt::QueuedConnection);
        else if (id == ID_REFRESH_PAGE)
            ++refreshes;
    }
    std::atomic<int> refreshes{0};

private:
    QObject* m_ui;
    CPort& m_port;
    CCardDialogHost& m_host;
};

int StatusOf(const std::string& path, int locker) {
    return QueryInt(path, "SELECT Status FROM Boxes WHERE N = " + std::to_string(locker), 5000);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 130;
    const std::string mode = argc > 2 ? argv[2] : "exclusive";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    char tmpl[] = "/tmp/keyvane-locked-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path dir = tmpl;
    const std::string path = (dir / "qmlocks.db").string();
    std::string error;
    if (!lockerdb::WriteDemoDatabase(path, error)) {
        std::fprintf(stderr, "database: %s\n", error.c_str());
        return 1;
    }
    CLockerDb db;
    CLockerWriter writer;
    CKeyTableReader keys;
    std::u16string text;
    const std::u16string path16 = Utf8ToUtf16(path);
    const std::u16string journal16 = Utf8ToUtf16((dir / "qmtapes.db").string());
    if (!db.OpenLockerDatabase(path16.c_str(), text) ||
        !db.OpenJournalAndLoad(journal16.c_str(), text) || !writer.Open(path16.c_str(), text) ||
        !keys.Open(path16.c_str(), text)) {
        std::fprintf(stderr, "open: %s\n", Utf16ToUtf8(text).c_str());
        return 1;
    }
    TimedOutcomes outcomes;
    writer.AddListener(&outcomes);

    kxsim::Options options;
    options.link = (dir / "kx2207").string();
    options.log = "none";
    kxsim::Simulator sim(options);
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    sim.Execute("none");

    QWidget mainWindow;
    CCardDialogHost host(&mainWindow, db, writer);
    CPort port;
    BenchTarget target(&mainWindow, port, host);
    g_hMainWnd.store(&target);
    PrepareFoundPort(port, options.link, &keys);
    char16_t startText[CPort::kTextSize] = {};
    if (port.StartThreads(startText) != 0) {
        std::fprintf(stderr, "link: %s\n", Utf16ToUtf8(startText).c_str());
        return 1;
    }

    // The user-interface thread's heartbeat.
    double longestStall = 0;
    auto lastBeat = Clock::now();
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestStall = std::max(longestStall, Ms(now - lastBeat) - 10);
        lastBeat = now;
    });
    heartbeat.start();

    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);

    // Card reads as the adapter receives them: the longest gap between two.
    double longestGap = 0;
    std::thread sampler([&] {
        size_t seen = 0;
        Clock::time_point lastRead{};
        while (!stop.load()) {
            size_t reads = 0;
            for (const auto& f : sim.Received())
                reads += !f.ident && f.payload.size() == 4 && f.payload[0] == 0x61;
            if (reads > seen) {
                const auto now = Clock::now();
                if (seen > 0)
                    longestGap = std::max(longestGap, Ms(now - lastRead));
                lastRead = now;
                seen = reads;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The second program: the lock for 8 s in every 10 s.
    std::vector<Clock::time_point> releases;
    std::thread office([&] {
        // The first card reads the key table; after that the lock comes round.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        while (!stop.load() && Clock::now() + std::chrono::seconds(8) < end) {
            LockHolder holder;
            if (!holder.Start(path, mode, 8000))
                break;
            releases.push_back(holder.WaitReleased());
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
    });

    // A client card every second: lockers 1 to 5 in turn, each with its own code, occupied
    // and free by turns. The last state laid per locker is what its row must hold.
    std::map<int, int> lastStatus;
    int lays = 0;
    std::thread desk([&] {
        while (!stop.load() && Clock::now() < end) {
            const int locker = 1 + lays % 5;
            const int occupied = (lays / 5) % 2;
            char card[96];
            std::snprintf(card, sizeof card, "client %d %d 0 3 code=00000000000000%02X", locker,
                          occupied, locker);
            sim.Execute(card);
            lastStatus[locker] = occupied ? 2 : 1;
            ++lays;
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        sim.Execute("none");
        // The last writes land once the last lock is gone.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });

    app.exec();
    stop.store(true);
    desk.join();
    office.join();
    sampler.join();
    port.StopThreads();
    const std::vector<int32_t> unsaved = writer.Finish(5000);
    g_hMainWnd.store(nullptr);

    // From each release to the rows of the writes that waited for it.
    double longestRow = 0;
    int waited = 0, saved = 0, failed = 0, replaced = 0;
    const auto entries = outcomes.Entries();
    std::map<uint64_t, Clock::time_point> waitingSince;
    for (const auto& e : entries) {
        switch (e.outcome.state) {
        case WriteState::Waiting:
            waitingSince[e.outcome.request] = e.at;
            ++waited;
            break;
        case WriteState::Saved: {
            ++saved;
            auto w = waitingSince.find(e.outcome.request);
            if (w == waitingSince.end())
                break;
            auto r = std::lower_bound(releases.begin(), releases.end(), w->second);
            if (r != releases.end() && *r <= e.at)
                longestRow = std::max(longestRow, Ms(e.at - *r));
            break;
        }
        case WriteState::Failed:
            ++failed;
            break;
        case WriteState::Replaced:
            ++replaced;
            break;
        }
    }
    int lost = failed + static_cast<int>(unsaved.size());
    for (const auto& [locker, status] : lastStatus)
        lost += StatusOf(path, locker) != status;
    fs::remove_all(dir);

    std::printf("locked writes over %d s: %d cards laid, %zu lock cycles (%s) of 8 s in 10 s\n",
                seconds, lays, releases.size(), mode.c_str());
    std::printf("  writes: %d saved, %d waited for a lock, %d replaced by a newer card, "
                "%d failed; %d page refreshes\n",
                saved, waited, replaced, failed, target.refreshes.load());
    std::printf("  longest UI-thread stall (10 ms heartbeat): %.1f ms (budget < 50)\n",
                longestStall);
    std::printf("  longest gap between two card reads: %.1f ms (budget <= 600)\n", longestGap);
    std::printf("  longest delay from a release to a waiting row: %.1f ms (budget <= 1000)\n",
                longestRow);
    std::printf("  lost updates: %d (budget 0)\n", lost);
    const bool ok = longestStall < 50 && longestGap <= 600 && longestRow <= 1000 && lost == 0;
    return ok ? 0 : 1;
}
