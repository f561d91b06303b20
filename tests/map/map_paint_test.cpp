// A paint of part of a sheet gives the pixels a paint of the whole sheet has there: boxes that
// overlap, captions that stand far out of their boxes, handles, battery bars, a caption that
// is drawn unlaid-out, boxes as wide as the page.
#include "map/ui/bitmap_view.h"
#include "map/ui/map_painter.h"
#include "tests/map/locker_fixture.h"
#include "tests/map/qt_app.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

constexpr int kMargin = 20;

class MapPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
            bool ok = m.AddSheet({1, "Зал", 1}) &&
                      // As wide as the page, under everything that follows.
                      m.AddBox(MakeBoxRow(900, 1, -30, 300, 900, 120, 16, 0, "Подиум")) &&
                      m.AddBox(MakeBoxRow(901, 1, 40, 30, 20, 12, 1, 1, "Очень длинная подпись")) &&
                      m.AddBox(MakeBoxRow(902, 1, 50, 36, 40, 30, 2, 0, "Над ней")) &&
                      m.AddBox(MakeBoxRow(903, 1, 700, 500, 4, 3, 0, 3, "Крошечный")) &&
                      m.AddBox(MakeBoxRow(904, 1, 780, 580, 60, 60, 32, 0, "У края")) &&
                      m.AddBox(MakeBoxRow(905, 1, 300, 100, 60, 30, 1, 0, "Две\u2028строки"));
            // A grid of boxes whose captions reach into their neighbours.
            for (int n = 0; ok && n < 120; ++n) {
                ok = m.AddBox(MakeBoxRow(n + 1, 1, 60 + (n % 12) * 57, 160 + (n / 12) * 41, 52, 36,
                                         n % 5 == 3 ? 16 : n % 3, n % 4 == 0 ? 1 : 0,
                                         n % 6 == 0 ? "Шкафчик длинный" : nullptr));
            }
            return ok;
        })) << f.error;
        sheet = &f.db->Sheets().front();
        cache.Build(*sheet, kMargin, kMargin, MapFont());
    }

    QRect Page() const {
        const TextSize page = PageSize(f.db->MapWidth(), f.db->MapHeight(), kMargin, kMargin);
        return QRect(0, 0, page.width, page.height);
    }

    // The sheet painted over `exposed` rectangles, each paint clipped to its own; the loaded
    // sheet and its cache unless told otherwise.
    QImage Paint(const std::vector<QRect>& exposed, int selected, const Sheet* of = nullptr,
                 SheetPaintCache* with = nullptr) {
        QImage image(Page().size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (const QRect& r : exposed) {
            PaintSheetArea(painter, of ? *of : *sheet, f.db->MapWidth(), f.db->MapHeight(),
                           selected, r, with ? *with : cache, found, scratch);
        }
        return image;
    }

    // Irregular tiles over the page, from one pixel wide to wider than a box.
    static std::vector<QRect> Tiles(QSize page) {
        const int widths[] = {37, 1, 64, 13, 5};
        const int heights[] = {23, 2, 50, 7};
        std::vector<QRect> tiles;
        int row = 0;
        for (int y = 0; y < page.height(); ++row) {
            const int h = heights[row % 4];
            int col = row;
            for (int x = 0; x < page.width(); ++col) {
                const int w = widths[col % 5];
                tiles.emplace_back(x, y, w, h);
                x += w;
            }
            y += h;
        }
        return tiles;
    }

    static void ExpectSame(const QImage& whole, const QImage& part, const char* what) {
        ASSERT_EQ(whole.size(), part.size()) << what;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                ASSERT_EQ(whole.pixel(x, y), part.pixel(x, y))
                    << what << ": first difference at " << x << "," << y;
            }
        }
    }

    LockerFixture f;
    const Sheet* sheet = nullptr;
    SheetPaintCache cache;
    std::vector<int> found;
    std::vector<MapPrimitive> scratch;
};

TEST_F(MapPaintTest, TilesOfExposedRectanglesMakeTheWholePaint) {
    const QRect all = Page();
    const std::vector<QRect> tiles = Tiles(all.size());
    for (int selected : {-1, 1, 0}) {
        const QImage whole = Paint({all}, selected);
        if (selected == 1) {
            SaveScreen(whole, "map_paint_whole");
        }
        ExpectSame(whole, Paint(tiles, selected), "tiles");
    }
    // A caption painted a second time, laid out by then, lands on the same pixels.
    ExpectSame(Paint({all}, -1), Paint({all}, -1), "second paint");
}

TEST_F(MapPaintTest, ViewPaintsWhatItsExposedPartShows) {
    SheetInfo info;
    info.id = 1;
    CBitmapView view(*f.db, info, kMargin, kMargin);
    view.resize(330, 250);
    view.show();
    view.SetupMapPage();
    QCoreApplication::processEvents();
    const QPoint offset(170, 95);
    view.SetScrollOffset(offset);
    const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = Paint({Page()}, -1);
    ExpectSame(whole.copy(QRect(offset, shown.size())), shown, "scrolled view");

    // Exposed parts of the viewport, each rendered on its own.
    QImage parts(shown.size(), QImage::Format_RGB32);
    parts.fill(Qt::black);
    for (const QRect& r : Tiles(shown.size())) {
        view.viewport()->render(&parts, r.topLeft(), QRegion(r));
    }
    ExpectSame(shown, parts, "exposed parts of the view");
}

TEST_F(MapPaintTest, StatesAreReadAtEveryPaint) {
    // A copy of the sheet whose states change after its places were made.
    Sheet changing = *sheet;
    SheetPaintCache placed;
    placed.Build(changing, kMargin, kMargin, MapFont());
    const QImage before = Paint({Page()}, -1, &changing, &placed);
    for (Box& box : changing.boxes) {
        box.Status = box.Status == 1 ? 2 : 1;
        box.Flags ^= 1;
    }
    ASSERT_TRUE(placed.Matches(changing));
    const QImage after = Paint({Page()}, -1, &changing, &placed);
    EXPECT_NE(before, after);
    SheetPaintCache fresh;
    fresh.Build(changing, kMargin, kMargin, MapFont());
    ExpectSame(Paint({Page()}, -1, &changing, &fresh), after, "after the states changed");
}

} // namespace
