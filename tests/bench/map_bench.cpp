// The map's paint budget: one sheet of 2,000 lockers (frame, grid, every box with caption and
// some battery bars) drawn afresh from the model into an image, as every repaint does.
#include "map/map_geometry.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/map_painter.h"
#include "tests/map/locker_fixture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kLockers = 2000;
constexpr int kMargin = 20;

struct Sheet2000 {
    LockerFixture fixture;
    bool ok = false;
    Sheet2000() {
        std::string error;
        ok = lockerdb::WriteLargeDatabase(fixture.lockerPath, kLockers, 1, error);
        if (ok) {
            // Every drawn Status and a low battery on every fifth locker.
            lockerdb::LockerDbMaker maker;
            ok = maker.Create(fixture.lockerPath) &&
                 maker.Exec("UPDATE Boxes SET Flags = 1 WHERE N % 5 = 0;") &&
                 maker.Exec("UPDATE Boxes SET Status = 16 WHERE N % 7 = 0;") &&
                 maker.Exec("UPDATE Boxes SET Status = 32 WHERE N % 11 = 0;");
            maker.Close();
        }
        ok = ok && fixture.Open();
        if (!ok) {
            std::fprintf(stderr, "fixture: %s %s\n", error.c_str(), fixture.error.c_str());
        }
    }
};

Sheet2000& Fixture() {
    static Sheet2000 sheet;
    return sheet;
}

void BM_PaintSheet2000(benchmark::State& state) {
    Sheet2000& s = Fixture();
    if (!s.ok || s.fixture.db->BoxCount(1) != kLockers) {
        state.SkipWithError("no fixture");
        return;
    }
    const CLockerDb& db = *s.fixture.db;
    const Sheet& sheet = db.Sheets().front();
    const TextSize page = PageSize(db.MapWidth(), db.MapHeight(), kMargin, kMargin);
    QImage image(page.width, page.height, QImage::Format_RGB32);
    SheetPaintCache cache; // made once, as a page makes it when the model is loaded
    cache.Build(sheet, kMargin, kMargin, MapFont());
    std::vector<int> found;
    std::vector<MapPrimitive> scratch;
    const QRect whole(0, 0, page.width, page.height);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        PaintSheetArea(painter, sheet, db.MapWidth(), db.MapHeight(), 5, whole, cache, found,
                       scratch);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["boxes"] = kLockers;
    state.counters["pixels"] = page.width * page.height;
}
BENCHMARK(BM_PaintSheet2000)->Unit(benchmark::kMillisecond);

// The geometry alone: the model walk and the primitives, without a painter.
void BM_BuildSheet2000(benchmark::State& state) {
    Sheet2000& s = Fixture();
    if (!s.ok) {
        state.SkipWithError("no fixture");
        return;
    }
    const MeasureText measure = MeasureWith(MapFont());
    std::vector<MapPrimitive> out;
    for (auto _ : state) {
        BuildSheetDrawing(s.fixture.db->Sheets().front(), s.fixture.db->MapWidth(),
                          s.fixture.db->MapHeight(), kMargin, kMargin, -1, measure, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BuildSheet2000)->Unit(benchmark::kMillisecond);

// A repaint of what a desk's window shows (1024 x 720, scrolled into the middle of the
// sheet) through the real view: it should cost about the same on a sheet of 200 lockers and on
// one of 20,000.
struct SheetOf {
    LockerFixture fixture;
    bool ok = false;
    explicit SheetOf(int lockers) {
        std::string error;
        ok = lockerdb::WriteLargeDatabase(fixture.lockerPath, lockers, 1, error) && fixture.Open();
        if (!ok) {
            std::fprintf(stderr, "fixture: %s %s\n", error.c_str(), fixture.error.c_str());
        }
    }
};

void BM_RepaintVisible(benchmark::State& state) {
    static std::map<int, std::unique_ptr<SheetOf>> sheets;
    const int lockers = static_cast<int>(state.range(0));
    std::unique_ptr<SheetOf>& s = sheets[lockers];
    if (!s) {
        s = std::make_unique<SheetOf>(lockers);
    }
    if (!s->ok || s->fixture.db->BoxCount(1) != lockers) {
        state.SkipWithError("no fixture");
        return;
    }
    SheetInfo sheet;
    sheet.id = 1;
    CBitmapView view(*s->fixture.db, sheet, kMargin, kMargin);
    view.resize(1024, 720);
    view.show();
    view.SetupMapPage();
    QCoreApplication::processEvents();
    const QSize scroll = view.ScrollSize();
    const QSize port = view.viewport()->size();
    view.SetScrollOffset(
        QPoint((scroll.width() - port.width()) / 2, (scroll.height() - port.height()) / 2));
    QImage image(port, QImage::Format_RGB32);
    for (auto _ : state) {
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["boxes"] = lockers;
}
BENCHMARK(BM_RepaintVisible)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

// What a page does once per load: place and measure every box of a 20,000-locker sheet.
void BM_LayoutSheet20000(benchmark::State& state) {
    static SheetOf s(20000);
    if (!s.ok) {
        state.SkipWithError("no fixture");
        return;
    }
    const QFont font = MapFont();
    for (auto _ : state) {
        SheetPaintCache cache;
        cache.Build(s.fixture.db->Sheets().front(), kMargin, kMargin, font);
        benchmark::DoNotOptimize(cache.Layout().Places().data());
    }
}
BENCHMARK(BM_LayoutSheet20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
