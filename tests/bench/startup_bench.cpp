// Start-up with many sheets: from constructing the main window to the map page on show
// painted, offscreen, 200 lockers spread over 1, 200, 1,000 and 5,000 sheets (budget: 5,000
// sheets within 300 ms and 5 times the 1,000 sheets' time) and a million lockers on 5,000
// sheets (budget: 1 s, 0.3 KB of resident memory a locker); then how long until every sheet's
// tab is in the bar, and the longest turn of the event loop meanwhile. The first adapter
// search the window posts is held back, so only the window's own building is timed. Then the poll
// reply to the map painted: a write of the locker on show handed to the writer, until its box's
// pixel on the screen shows the committed colour, against the floor of an UPDATE of the row
// and that box repainted and on the screen; once on a quiet disk and once while another
// process writes 100 MB after 100 MB to the same disk. KV_SHEETS=n or KV_LOCKERS=n runs one
// start-up case alone. Usage: startup_bench [runs]
#include "app/main_window.h"
#include "app/startup/settings.h"
#include "cards/ui/card_dialog_host.h"
#include "common/commands.h"
#include "common/text.h"
#include "link/port.h"
#include "link/ui/posted_command.h"
#include "map/map_geometry.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/sheet_pages.h"
#include "tests/bench/window_bench_setup.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

CBitmapView* Shown(CMainWindow& w) {
    return ShownView(w.Tabs());
}

// The process's resident size now, in KB.
double ResidentKb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024.0);
}

// Milliseconds from the window's construction to its page on show painted; `residentKb` is
// what the process grew by meanwhile, the window open.
// `allInMs` is when the last sheet's tab was in the bar, `turnMs` the longest turn of the
// event loop from the paint until then.
double StartOnce(const std::string& dir, int sheets, double& residentKb, double* settledKb,
                 double& allInMs, double& turnMs) {
    malloc_trim(0);
    const double before = ResidentKb();
    CPort port;
    HoldSearch hold;
    QElapsedTimer timer;
    timer.start();
    CMainWindow w(port);
    w.installEventFilter(&hold);
    if (!w.Create())
        return -1;
    const double created = timer.nsecsElapsed() / 1e6;
    w.show();
    const double shown = timer.nsecsElapsed() / 1e6;
    int loops = 0;
    while (!(Shown(w) && Shown(w)->PaintCount() > 0) && timer.elapsed() < 60000) {
        QApplication::processEvents();
        ++loops;
    }
    if (getenv("KV_PHASES"))
        std::printf("  created %.1f, shown %.1f, loops %d; resident %.1f MB, SQLite's %.1f MB\n",
                    created, shown, loops, (ResidentKb() - before) / 1024,
                    sqlite3_memory_used() / 1048576.0);
    const double ms = timer.nsecsElapsed() / 1e6;
    residentKb = ResidentKb() - before;
    turnMs = 0;
    while (w.Tabs()->count() < sheets && timer.elapsed() < 60000) {
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents();
        turnMs = std::max(turnMs, turn.nsecsElapsed() / 1e6);
    }
    allInMs = timer.nsecsElapsed() / 1e6;
    if (settledKb) {
        // The follower's first read of the file makes a second picture of the map while the
        // window starts: it replaces the model's within a few rounds.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        malloc_trim(0);
        *settledKb = ResidentKb() - before;
    }
    w.close();
    QApplication::processEvents();
    (void)dir;
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int StatusFlip(sqlite3* db, int locker, int status) {
    const std::string sql = "UPDATE Boxes SET Status = " + std::to_string(status) +
                            " WHERE N = " + std::to_string(locker) + ";";
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The colour of the window's pixel at `at` (window coordinates) as the screen holds it: what
// the window last put out, not a fresh paint.
QColor ScreenPixel(CMainWindow& w, QPoint at) {
    const QImage image = w.screen()->grabWindow(w.winId(), at.x(), at.y(), 1, 1).toImage();
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

QColor Colour(int status) {
    const MapColor c = ColoursForStatus(status).fill;
    return QColor(c.r, c.g, c.b);
}

// Keeps the disk busy as another program would: 100 MB written and synced, again and again,
// in the folder of the locker file, until the object goes.
class DiskLoad {
public:
    explicit DiskLoad(const std::string& dir) {
        m_process.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"),
                         QStringLiteral("while :; do dd if=/dev/zero of='%1/load' bs=1M count=100 "
                                        "conv=fsync 2>/dev/null; done")
                             .arg(QString::fromStdString(dir))});
        m_process.waitForStarted();
    }
    ~DiskLoad() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// From the poll reply's write handed to the writer to the committed colour on the screen's
// pixels of the locker's box; and the floor, in the same run: a bare UPDATE of the row on a
// connection of our own, then that box alone repainted until the screen holds it. Also the
// window's own share: from the saved outcome reaching the window to the pixels.
void PollReplyToMap(const std::string& lockerPath, const std::string& dir, int runs, bool load) {
    CPort port;
    HoldSearch hold;
    CMainWindow w(port);
    w.installEventFilter(&hold);
    if (!w.Create())
        return;
    w.show();
    while (!(Shown(w) && Shown(w)->PaintCount() > 0))
        QApplication::processEvents();
    CBitmapView* view = Shown(w);
    auto* host = w.findChild<CCardDialogHost*>();
    QElapsedTimer since;
    double savedAt = 0;
    QObject::connect(host, &CCardDialogHost::LockerSaved,
                     [&](int32_t) { savedAt = since.nsecsElapsed() / 1e6; });
    Box box;
    view->Database().BoxAt(view->Sheet().id, 0, box);
    // Inside the box's fill, clear of its caption.
    const QPoint pixel = view->viewport()->mapTo(&w, view->BoxRect(0).topLeft() + QPoint(3, 3));
    sqlite3* db = nullptr;
    sqlite3_open(lockerPath.c_str(), &db);
    // As the management program does: a commit waits for a reader's shared lock to go.
    sqlite3_busy_timeout(db, 2000);
    std::unique_ptr<DiskLoad> disk;
    if (load)
        disk = std::make_unique<DiskLoad>(dir);
    std::vector<double> road, floor, window;
    int missed = 0;
    for (int i = 0; i < runs; ++i) {
        // The road's state and the floor's differ from each other and from the one shown, so
        // that each commit writes the row and each colour on screen tells whose it is.
        const int status = i % 2 ? 1 : 2;
        const QColor committed = Colour(status);
        // The road: the writer writes the row, its outcome comes back, the box shows it.
        since.start();
        savedAt = 0;
        w.Writer().Submit({box.N, status, box.Flags});
        while (ScreenPixel(w, pixel) != committed && since.elapsed() < 5000)
            QApplication::processEvents();
        const double ms = since.nsecsElapsed() / 1e6;
        if (ScreenPixel(w, pixel) != committed) {
            ++missed;
            continue;
        }
        road.push_back(ms);
        if (savedAt > 0)
            window.push_back(ms - savedAt);
        // The floor: an UPDATE of the row on a connection of our own, then that box alone
        // repainted until the screen holds it.
        QElapsedTimer f;
        f.start();
        if (StatusFlip(db, box.N, 16) == SQLITE_OK) {
            view->viewport()->repaint(view->BoxRect(0).adjusted(-2, -2, 2, 2));
            if (ScreenPixel(w, pixel) == committed)
                floor.push_back(f.nsecsElapsed() / 1e6);
        }
        // The follower sees the floor's commit and shows it: wait for that before the next.
        QElapsedTimer settle;
        settle.start();
        while (ScreenPixel(w, pixel) != Colour(16) && settle.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    disk.reset();
    sqlite3_close(db);
    std::printf("poll reply to the committed colour on screen%s: median %.2f ms, worst %.2f ms; "
                "floor (UPDATE, the box repainted and on screen) median %.2f ms (%.2fx); the "
                "window's share (saved outcome to the pixels) median %.2f ms, worst %.2f ms%s\n",
                load ? ", disk loaded" : ", quiet disk", Median(road),
                road.empty() ? 0 : *std::max_element(road.begin(), road.end()), Median(floor),
                Median(floor) > 0 ? Median(road) / Median(floor) : 0, Median(window),
                window.empty() ? 0 : *std::max_element(window.begin(), window.end()),
                missed ? " -- the committed colour never showed in some runs" : "");
    w.close();
    QApplication::processEvents();
}

// Another program's commit to the changed box painted on the page on show, and the longest
// the user-interface thread was busy at a stretch meanwhile (budgets: 1 s, 50 ms).
void CommitToMap(const std::string& lockerPath, int lockers, int runs) {
    CPort port;
    HoldSearch hold;
    CMainWindow w(port);
    w.installEventFilter(&hold);
    if (!w.Create())
        return;
    w.show();
    while (!(Shown(w) && Shown(w)->PaintCount() > 0))
        QApplication::processEvents();
    CBitmapView* view = Shown(w);
    Box box;
    view->Database().BoxAt(view->Sheet().id, 0, box);
    sqlite3* db = nullptr;
    sqlite3_open(lockerPath.c_str(), &db);
    // As the management program does: a commit waits for a reader's shared lock to go.
    sqlite3_busy_timeout(db, 2000);
    std::vector<double> road;
    double stall = 0;
    for (int i = 0; i < runs; ++i) {
        // Commits fall anywhere in the follower's poll interval.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < (i * 37) % 250)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const int paints = view->PaintCount();
        QElapsedTimer t;
        t.start();
        // Always another state than the one shown, so that every commit changes the map.
        box.Status = box.Status == 16 ? 1 : 16;
        StatusFlip(db, box.N, box.Status);
        while (view->PaintCount() == paints && t.elapsed() < 5000) {
            QElapsedTimer step;
            step.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            stall = std::max(stall, step.nsecsElapsed() / 1e6);
        }
        road.push_back(t.nsecsElapsed() / 1e6);
        if (getenv("KV_PHASES"))
            std::printf("  run %d: %.1f ms, status %d\n", i, road.back(), box.Status);
    }
    sqlite3_close(db);
    std::printf("%d lockers: another program's commit to its box painted: median %.1f ms, worst "
                "%.1f ms (budget 1000 ms); longest busy stretch of the UI thread %.1f ms "
                "(budget 50 ms)\n",
                lockers, Median(road), *std::max_element(road.begin(), road.end()), stall);
    w.close();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    std::vector<std::pair<int, int>> cases = {
        {200, 1}, {200, 200}, {1000, 1000}, {5000, 5000}, {1000000, 5000}};
    if (const char* only = getenv("KV_SHEETS"))
        cases = {{std::max(200, std::atoi(only)), std::atoi(only)}};
    if (const char* only = getenv("KV_LOCKERS"))
        cases = {{std::atoi(only), 5000}};
    for (auto [lockers, sheets] : cases) {
        TempDir dir("kv-startup");
        const std::string data = dir.Path() + "/Quellmark/Tessary/";
        std::filesystem::create_directories(data + "data");
        std::filesystem::create_directories(dir.Path() + "/run");
        setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
        const std::string locker = data + "data/qmlocks.db";
        std::string error;
        if (!lockerdb::WriteLargeDatabase(locker, lockers, sheets, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        g_Settings = Settings{};
        UseDataFolder(data, locker);
        std::vector<double> ms, allIn, turns;
        double residentKb = 0, settledKb = 0;
        const bool settle = lockers >= 100000;
        for (int r = 0; r < runs; ++r) {
            double all = 0, turn = 0;
            ms.push_back(StartOnce(dir.Path(), sheets, residentKb, settle ? &settledKb : nullptr,
                                   all, turn));
            allIn.push_back(all);
            turns.push_back(turn);
        }
        std::printf("start-up, %d lockers on %d sheets: median %.1f ms, worst %.1f ms; resident "
                    "growth at the paint %.1f MB, %.3f KB a locker",
                    lockers, sheets, Median(ms), *std::max_element(ms.begin(), ms.end()),
                    residentKb / 1024, residentKb / lockers);
        if (settle)
            std::printf("; 3 s later %.1f MB, %.3f KB a locker", settledKb / 1024,
                        settledKb / lockers);
        std::printf("; every tab in the bar: median %.1f ms, longest turn of the event loop "
                    "until then %.1f ms\n",
                    Median(allIn), *std::max_element(turns.begin(), turns.end()));
        if (sheets == 200 && !getenv("KV_SHEETS")) {
            PollReplyToMap(locker, dir.Path(), 40, false);
            PollReplyToMap(locker, dir.Path(), 40, true);
        }
    }
    for (int lockers : {10000, 100000}) {
        if (getenv("KV_SHEETS") || getenv("KV_LOCKERS"))
            break;
        TempDir dir("kv-follow-map");
        const std::string data = dir.Path() + "/Quellmark/Tessary/";
        std::filesystem::create_directories(data + "data");
        std::filesystem::create_directories(dir.Path() + "/run");
        setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
        const std::string locker = data + "data/qmlocks.db";
        std::string error;
        if (!lockerdb::WriteLargeDatabase(locker, lockers, lockers / 500, error))
            return 1;
        g_Settings = Settings{};
        UseDataFolder(data, locker);
        CommitToMap(locker, lockers, 12);
    }
    return 0;
}
