// The reports window on a venue's lists: 2,000 and 10,000 lockers, a third of them occupied,
// some with a low battery, a tenth never checked at this desk, and a journal of 500,000
// events. For opening the window, a refresh after a card is laid and the CSV export of the
// whole journal it prints the time to done and the worst stall of the window's thread (the
// longest gap between two turns of its event loop; budget 50 ms), and for the export the
// time of `sqlite3 -csv` on the same rows.
//
//   reports_bench [lockers...]     (default: 2000 10000)
#include "app/desk/journal_model.h"
#include "app/desk/reports_window.h"
#include "common/text.h"
#include "db/locker_writer.h"
#include "journal/journal_db.h"
#include "journal/journal_time.h"
#include "tests/map/locker_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kEvents = 500000;
constexpr int kDays = 400;
constexpr int kPerSheet = 250;

bool FillLockers(lockerdb::LockerDbMaker& m, int lockers) {
    bool ok = true;
    for (int s = 1; ok && s <= (lockers + kPerSheet - 1) / kPerSheet; ++s)
        ok = m.AddSheet({s, "Лист " + std::to_string(s), s});
    for (int n = 1; ok && n <= lockers; ++n) {
        const int i = (n - 1) % kPerSheet;
        const int status = n % 3 == 0 ? 2 : 1;   // a third occupied
        const int flags = n % 7 == 0 ? 0x02 : 0; // some low batteries
        ok = m.AddBox(MakeBoxRow(n, 1 + (n - 1) / kPerSheet, 20 + (i % 25) * 30, 20 + (i / 25) * 30,
                                 28, 28, status, flags, ("A-" + std::to_string(n)).c_str()));
    }
    return ok;
}

// A year at the desk; lockers above nine tenths of `lockers` never appear in it.
bool FillJournal(const std::u16string& path, int lockers) {
    CJournalDb db;
    std::u16string error;
    if (!db.Open(path, error))
        return false;
    const platform::LocalDateTime now = platform::NowLocalDateTime();
    const int checked = lockers * 9 / 10;
    std::vector<JournalEvent> batch;
    for (int i = 0; i < kEvents; ++i) {
        const int day = kDays - 1 - static_cast<int>(static_cast<long long>(i) * kDays / kEvents);
        const int second = (i * 37) % 86400;
        char clock[16];
        std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", second / 3600, second / 60 % 60,
                      second % 60);
        JournalEvent e;
        e.time = JournalDayBefore(now, day) + Utf8ToUtf16(clock);
        const int kind = i % 10 < 4 ? 1 : i % 10 < 7 ? 2 : i % 10 < 9 ? 3 : 4 + i % 4;
        e.kind = static_cast<JournalKind>(kind);
        const uint32_t spread = static_cast<uint32_t>(i) * 2654435761u;
        e.locker = kind <= 3 ? 1 + static_cast<int>((spread >> 8) % checked) : -1;
        if (kind == 1) {
            e.cardType = 4;
            e.card = u"Карта клиента с паролем 01 02 03 04 05 06 07 08";
            e.occupied = i % 2;
            e.limit = 3;
            e.battery = i % 50 == 0 ? 2 : 0;
        } else if (kind == 3) {
            e.outcome = JournalOutcome::Saved;
        }
        batch.push_back(std::move(e));
        if (batch.size() == 50000) {
            if (!db.Append(batch, error))
                return false;
            batch.clear();
        }
    }
    return db.Append(batch, error);
}

// The longest gap between two turns of the window thread's event loop.
class StallMeter {
public:
    StallMeter() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double StopMs() {
        Tick();
        m_timer.stop();
        return static_cast<double>(m_worst) / 1e6;
    }

private:
    void Tick() {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_worst = 0;
};

double Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

template <typename Done> bool Spin(Done done, int limitMs = 600000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void Report(const char* what, int lockers, double ms, double stallMs, const char* extra = "") {
    std::printf("%-34s %6d lockers  %9.1f ms  worst stall %6.1f ms %s %s\n", what, lockers, ms,
                stallMs, stallMs < 50 ? "(< 50 ms)" : "(OVER 50 ms)", extra);
    std::fflush(stdout);
}

void Run(int lockers) {
    LockerFixture f;
    if (!f.Make([&](lockerdb::LockerDbMaker& m) { return FillLockers(m, lockers); }, 800, 600)) {
        std::fprintf(stderr, "locker file: %s\n", f.error.c_str());
        return;
    }
    const std::u16string journal = Utf8ToUtf16(f.Dir() + "/keyvane/journal.db");
    if (!FillJournal(journal, lockers)) {
        std::fprintf(stderr, "journal not made\n");
        return;
    }
    StallMeter meter;
    CReportsWindow reports(*f.db, journal, nullptr);

    // Open: F2 on the station.
    meter.Start();
    auto start = std::chrono::steady_clock::now();
    reports.ShowAndRaise();
    Spin([&] { return reports.ListsReady(); });
    const double openMs = Ms(start);
    char counts[96];
    std::snprintf(counts, sizeof counts, "(%d occupied, %d low)",
                  reports.OccupiedList()->topLevelItemCount(),
                  reports.BatteryList()->topLevelItemCount());
    Report("open", lockers, openMs, meter.StopMs(), counts);

    // The journal's tab, its first screen drawn.
    meter.Start();
    start = std::chrono::steady_clock::now();
    reports.Tabs()->setCurrentIndex(CReportsWindow::Journal);
    Spin([&] { return true; });
    QApplication::processEvents();
    Report("journal tab", lockers, Ms(start), meter.StopMs());
    // Its last screen, the oldest rows: the page read furthest from the top.
    meter.Start();
    start = std::chrono::steady_clock::now();
    reports.JournalView()->scrollToBottom();
    QApplication::processEvents();
    Report("journal scrolled to its end", lockers, Ms(start), meter.StopMs());
    meter.Start();
    start = std::chrono::steady_clock::now();
    for (int step = 0; step < 20; ++step) {
        reports.JournalView()->verticalScrollBar()->triggerAction(
            QAbstractSlider::SliderPageStepSub);
        QApplication::processEvents();
    }
    Report("20 pages up from there", lockers, Ms(start), meter.StopMs());
    reports.Tabs()->setCurrentIndex(CReportsWindow::Occupied);

    // A card laid while the window is open: the journal gets its row, the locker its state,
    // the window refreshes.
    double worstRefresh = 0, worstStall = 0;
    for (int round = 0; round < 5; ++round) {
        const int n = 1 + round * 3; // free lockers become occupied
        std::u16string error;
        {
            CJournalDb db;
            JournalEvent e;
            e.kind = JournalKind::CardOn;
            e.time = JournalDayBefore(platform::NowLocalDateTime(), 0) + u" 23:59:5" +
                     static_cast<char16_t>(u'0' + round);
            e.cardType = 4;
            e.card = u"Карта клиента";
            e.locker = n;
            e.occupied = 1;
            e.limit = 3;
            e.battery = 0;
            if (!db.Open(journal, error) || !db.Append({e}, error))
                std::fprintf(stderr, "append: %s\n", Utf16ToUtf8(error).c_str());
        }
        f.db->ApplySavedWrite({n, 2, 0});
        meter.Start();
        start = std::chrono::steady_clock::now();
        reports.Refresh();
        Spin([&] { return reports.ListsReady(); });
        worstRefresh = std::max(worstRefresh, Ms(start));
        worstStall = std::max(worstStall, meter.StopMs());
    }
    Report("refresh after a card (worst of 5)", lockers, worstRefresh, worstStall);

    // The whole journal to CSV, and sqlite3's CSV of the same rows.
    const QString csv = QString::fromStdString(f.Dir() + "/journal.csv");
    meter.Start();
    start = std::chrono::steady_clock::now();
    QString error;
    const bool ok = reports.ExportCsv(CReportsWindow::Journal, csv, error);
    const double exportMs = Ms(start);
    const double exportStall = meter.StopMs();
    const std::string out = f.Dir() + "/sqlite3.csv";
    const std::string command =
        "sqlite3 -csv '" + Utf16ToUtf8(journal) +
        "' 'SELECT At, Kind, CardType, Card, Locker, Occupied, LockerLimit, Battery, Outcome, "
        "Detail FROM DeskEvents ORDER BY At DESC, Id DESC;' > '" +
        out + "'";
    start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double sqliteMs = Ms(start);
    char extra[160];
    std::snprintf(extra, sizeof extra, "%s; sqlite3 -csv %.1f ms%s, ratio %.2f",
                  ok ? "written" : error.toUtf8().constData(), sqliteMs, rc ? " (failed)" : "",
                  exportMs / sqliteMs);
    Report("CSV export of 500,000 rows", lockers, exportMs, exportStall, extra);

    // The PDF of the journal's first rows, as many as a PDF takes.
    meter.Start();
    start = std::chrono::steady_clock::now();
    const int pages = reports.ExportPdf(CReportsWindow::Journal,
                                        QString::fromStdString(f.Dir() + "/journal.pdf"), error);
    const double pdfMs = Ms(start);
    std::snprintf(extra, sizeof extra, "(%d rows, %d pages)", CReportsWindow::kPrintRows, pages);
    Report("PDF export", lockers, pdfMs, meter.StopMs(), extra);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 10000};
    for (int lockers : sizes)
        Run(lockers);
    return 0;
}
