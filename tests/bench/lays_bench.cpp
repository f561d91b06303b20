// Memory over many card lays in the real main window, offscreen, at 10,000 lockers: each lay
// is what a client card's check does off the adapter (the journal's card-on row, the write
// asked of the writer through the crash outbox, the saved row shown on the map and the
// lists told, the card-off row), the next lay after the previous one's row is in the model.
// The resident size is read after a warm-up and after every 1,000 lays, beside SQLite's own
// count; the floor is the growth of the warm-up's last 1,000 lays. Usage: lays_bench [lays]
#include "app/desk/desk_tools.h"
#include "app/main_window.h"
#include "app/startup/settings.h"
#include "cards/ui/card_dialog_host.h"
#include "cards/ui/card_write.h"
#include "common/commands.h"
#include "common/text.h"
#include "link/port.h"
#include "tests/bench/window_bench_setup.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace {

double ResidentMb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1048576.0);
}

CardRecord ClientCardFor(int locker, int occupied) {
    CardRecord card;
    card.type = CARD_CLIENT;
    for (int i = 0; i < 8; ++i)
        card.data[i] = static_cast<uint8_t>(0xA0 + i);
    const auto lo = static_cast<uint8_t>(locker & 0xFF);
    const auto hi = static_cast<uint8_t>(locker >> 8);
    const auto state = static_cast<uint8_t>(occupied);
    card.data[16] = lo;
    card.data[17] = hi;
    card.data[18] = state;
    card.data[19] = static_cast<uint8_t>(lo + hi + state + 0x5A);
    card.data[28] = 3;
    return card;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int lays = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int warmup = 2000;
    const int lockers = 10000;
    TempDir dir("kv-lays");
    const std::string data = dir.Path() + "/Quellmark/Tessary/";
    std::filesystem::create_directories(data + "data");
    std::filesystem::create_directories(dir.Path() + "/run");
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
    const std::string locker = data + "data/qmlocks.db";
    std::string error;
    if (!lockerdb::WriteLargeDatabase(locker, lockers, lockers / 500, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    g_Settings = Settings{};
    UseDataFolder(data, locker);

    CPort port;
    HoldSearch hold;
    CMainWindow w(port);
    w.installEventFilter(&hold);
    if (!w.Create())
        return 1;
    w.show();
    QApplication::processEvents();
    int saved = 0;
    QObject::connect(w.CardDialogs(), &CCardDialogHost::LockerSaved, [&](int32_t) { ++saved; });
    Box first;
    if (w.Database().Sheets().empty() || w.Database().Sheets()[0].boxes.empty())
        return 1;
    first = w.Database().Sheets()[0].boxes[0];
    CardRecord off;
    QElapsedTimer total;
    total.start();
    auto lay = [&](int i) {
        const CardRecord card = ClientCardFor(first.N + i % 50, (i / 50) % 2);
        w.Desk()->CardChanged(card);
        const int before = saved;
        const CardWrite asked = RequestCardWrite(w.Database(), w.Writer(), card);
        QElapsedTimer t;
        t.start();
        while (asked.kind == CardWrite::Kind::Submitted && saved == before && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        w.Desk()->CardChanged(off);
        QApplication::processEvents();
    };
    double warm[2] = {0, 0};
    for (int i = 0; i < warmup; ++i) {
        if (i == warmup - 1000) {
            malloc_trim(0);
            warm[0] = ResidentMb();
        }
        lay(i);
    }
    malloc_trim(0);
    warm[1] = ResidentMb();
    const double start = warm[1];
    const double sqliteStart = sqlite3_memory_used() / 1048576.0;
    std::printf("after %d lays of warm-up: resident %.1f MB (the last 1,000 of them: %+.2f MB), "
                "SQLite's %.2f MB\n",
                warmup, start, warm[1] - warm[0], sqliteStart);
    for (int i = 0; i < lays; ++i) {
        lay(warmup + i);
        if ((i + 1) % 1000 == 0) {
            malloc_trim(0);
            std::printf("  %5d lays: resident %+.2f MB, SQLite's %+.2f MB\n", i + 1,
                        ResidentMb() - start, sqlite3_memory_used() / 1048576.0 - sqliteStart);
            std::fflush(stdout);
        }
    }
    malloc_trim(0);
    std::printf("%d lays at %d lockers after the warm-up: resident %+.2f MB (budget +1 MB), "
                "SQLite's %+.2f MB; %d saved; %.1f s\n",
                lays, lockers, ResidentMb() - start,
                sqlite3_memory_used() / 1048576.0 - sqliteStart, saved, total.elapsed() / 1000.0);
    w.close();
    QApplication::processEvents();
    return 0;
}
