// Map sizes and box values that no locker room has, read from a real file: cut to the bound
// at load (and traced), and drawn in a bounded number of primitives with no overflow, which
// the sanitizer build checks.
#include "map/map_click.h"
#include "map/map_geometry.h"
#include "map/sheet_area.h"
#include "map/sheet_layout.h"
#include "tests/link/trace_capture.h"
#include "tests/map/locker_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct Extreme {
    const char* what;
    int64_t value;
    int32_t side;       // what a map size becomes
    int32_t coordinate; // what a box's left, top, width or height becomes
};

constexpr int32_t kBound = kMaxMapCoordinate;
const Extreme kExtremes[] = {
    {"int32 max", std::numeric_limits<int32_t>::max(), kBound, kBound},
    {"int32 min", std::numeric_limits<int32_t>::min(), 0, -kBound},
    {"two thousand million", 2000000000, kBound, kBound},
    {"int64 max", std::numeric_limits<int64_t>::max(), kBound, kBound},
    {"int64 min", std::numeric_limits<int64_t>::min(), 0, -kBound},
    {"the bound", kBound, kBound, kBound},
    {"one past the bound", int64_t{kBound} + 1, kBound, kBound},
    {"minus one", -1, 0, -1},
    {"zero", 0, 0, 0},
};

// A grid line per 50 pixels of each side, the frame, and a box's primitives: with the map at
// its bound, a sheet can never need more than this.
constexpr size_t kMostPrimitivesBesidesBoxes = 4 + 2 * (kBound / 50 + 1);

TEST(MapBounds, ExtremeValuesAreCutAtLoadTracedAndDrawnWithoutOverflow) {
    for (const Extreme& e : kExtremes) {
        SCOPED_TRACE(e.what);
        const std::string v = std::to_string(e.value);
        LockerFixture f;
        linktest::TraceCapture trace;
        ASSERT_TRUE(f.Make([&](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Лист", 1}) && m.AddBox(MakeBoxRow(17, 1, 0, 0, 0, 0)) &&
                   m.AddBox(MakeBoxRow(18, 1, 0, 0, 0, 0, 0, 0x01)) &&
                   m.Exec("UPDATE CommonData SET MapWidth = " + v + ", MapHeight = " + v + ";") &&
                   m.Exec("UPDATE Boxes SET BoxLeft = " + v + ", BoxTop = " + v +
                          ", BoxWidth = " + v + ", BoxHeight = " + v + ";");
        })) << f.error;
        const std::string traced = trace.Text();
        EXPECT_EQ(f.db->MapWidth(), e.side);
        EXPECT_EQ(f.db->MapHeight(), e.side);
        Box box;
        ASSERT_TRUE(f.db->BoxAt(1, 0, box));
        EXPECT_EQ(box.left, e.coordinate);
        EXPECT_EQ(box.top, e.coordinate);
        EXPECT_EQ(box.right, 2 * e.coordinate);
        EXPECT_EQ(box.bottom, 2 * e.coordinate);
        const bool sideCut = e.side != e.value, boxCut = e.coordinate != e.value;
        EXPECT_EQ(traced.find("MapWidth " + v) != std::string::npos, sideCut) << traced;
        EXPECT_EQ(traced.find("шкафчик 17, столбец 3: " + v) != std::string::npos, boxCut)
            << traced;

        std::vector<MapPrimitive> out;
        const MeasureText measure = [](std::u16string_view) { return TextSize{30, 14}; };
        const Sheet& sheet = f.db->Sheets().front();
        BuildSheetDrawing(sheet, f.db->MapWidth(), f.db->MapHeight(), 20, 20, 1, measure, out);
        EXPECT_LE(out.size(), kMostPrimitivesBesidesBoxes + 2 * 21);
        // The places a paint looks boxes up in, and the paint of the whole page.
        SheetLayout layout;
        layout.Build(sheet, 20, 20, measure);
        std::vector<int> found;
        const MapRect all{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
        layout.BoxesMeeting(all, found);
        EXPECT_EQ(found.size(), 2u);
        BuildSheetArea(sheet, f.db->MapWidth(), f.db->MapHeight(), layout, 1, all, found, out);
        EXPECT_LE(out.size(), kMostPrimitivesBesidesBoxes + 2 * 21);
        const TextSize page = PageSize(f.db->MapWidth(), f.db->MapHeight(), 20, 20);
        EXPECT_EQ(page.width, e.side + 40);
        // A click anywhere on the page, scrolled to its far end, stays in range.
        const MapPoint far = ClickToMapPoint(32767, -32768, page.width, page.height, 20, 20);
        EXPECT_EQ(far.x, 32767 + page.width - 20);
        SelectBoxAt(sheet, far);
    }
}

// The geometry holds its own inputs to bounds too, whatever its caller hands in.
TEST(MapBounds, GeometryTakesAnyInt32WithoutOverflow) {
    const int32_t values[] = {std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min(), -1, 0};
    for (int32_t v : values) {
        SCOPED_TRACE(v);
        std::vector<MapPrimitive> out;
        AddFrameAndGrid(v, v, v, v, out);
        EXPECT_LE(out.size(), kMostPrimitivesBesidesBoxes);
        Box box;
        box.left = box.top = box.right = box.bottom = v;
        box.Flags = 1;
        out.clear();
        AddBox(
            box, {v, v, v, v}, true,
            [v](std::u16string_view) {
                return TextSize{v, v};
            },
            out);
        EXPECT_EQ(out.size(), 21u); // outline, fill, caption, bar (2), handles (16)
        const TextSize page = PageSize(v, v, v, v);
        EXPECT_GE(page.width, -4 * int64_t{kBound});
        EXPECT_LE(page.width, 4 * int64_t{kBound});
    }
}

// A sheet of 20,000 lockers on the largest map: drawn whole, every box once.
TEST(MapBounds, TwentyThousandLockersOnTheLargestMap) {
    LockerFixture f;
    ASSERT_TRUE(f.Make(
        [](lockerdb::LockerDbMaker& m) {
            if (!m.AddSheet({1, "Большой зал", 1}) || !m.Exec("BEGIN;"))
                return false;
            for (int n = 1; n <= 20000; ++n)
                if (!m.AddBox(
                        MakeBoxRow(n, 1, (n % 200) * 160, (n / 200) * 320, 150, 300, n % 3, n % 2)))
                    return false;
            return m.Exec("COMMIT;");
        },
        kBound, kBound))
        << f.error;
    std::vector<MapPrimitive> out;
    BuildSheetDrawing(f.db->Sheets().front(), f.db->MapWidth(), f.db->MapHeight(), 20, 20, 5, {},
                      out);
    size_t outlines = 0;
    for (const MapPrimitive& p : out)
        outlines += p.kind == MapPrimitiveKind::RoundRect;
    EXPECT_EQ(outlines, 20000u);
    EXPECT_LE(out.size(), kMostPrimitivesBesidesBoxes + 20000 * 5 + 16);
}

} // namespace
