// A sheet drawn from a real locker database, and clicks tested against its boxes.
#include "map/map_click.h"
#include "map/map_geometry.h"
#include "tests/map/locker_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(MapSheet, DrawsEveryBoxOfTheSheetAfterFrameAndGrid) {
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Первый", 1}) && m.AddSheet({2, "Второй", 2}) &&
               m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 2)) &&
               m.AddBox(MakeBoxRow(18, 2, 300, 40, 60, 30, 1)) &&
               m.AddBox(MakeBoxRow(19, 1, 200, 40, 60, 30, 16));
    })) << f.error;

    std::vector<MapPrimitive> out;
    BuildSheetDrawing(*f.db, 1, 20, 20, -1, {}, out);
    std::vector<MapRect> outlines;
    for (const auto& p : out) {
        if (p.kind == MapPrimitiveKind::RoundRect) {
            outlines.push_back(p.rect);
        }
    }
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0], (MapRect{120, 60, 180, 90}));
    EXPECT_EQ(outlines[1], (MapRect{220, 60, 280, 90}));
    // Frame (4) + 15 + 11 grid lines come first.
    EXPECT_EQ(out[30].kind, MapPrimitiveKind::RoundRect);

    // A sheet without boxes, or an unknown sheet, is the frame and the grid only.
    BuildSheetDrawing(*f.db, 99, 20, 20, -1, {}, out);
    EXPECT_EQ(out.size(), 30u);
}

TEST(MapSheet, ReadsTheModelAfreshOnEveryDrawing) {
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Лист", 1}) && m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0));
    })) << f.error;
    std::vector<MapPrimitive> out;
    BuildSheetDrawing(*f.db, 1, 20, 20, -1, {}, out);
    EXPECT_EQ(out[31].brush, mapcolor::kYellow);
    ASSERT_TRUE(f.db->ApplySavedWrite(CardLockerWrite(17, 0, 1, 3)));
    BuildSheetDrawing(*f.db, 1, 20, 20, -1, {}, out);
    EXPECT_EQ(out[31].brush, mapcolor::kDarkRed);
    EXPECT_EQ(out.size(), 30u + 5u); // now with its battery bar
}

TEST(MapSheet, ClickSelectsTheBoxWhoseInsideHoldsThePoint) {
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Лист", 1}) && m.AddBox(MakeBoxRow(5, 1, 0, 0, 40, 40)) &&
               m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30)) &&
               m.AddBox(MakeBoxRow(18, 1, 190, 90, 40, 40));
    })) << f.error;
    struct Case {
        int cx, cy, sx, sy, index;
    } cases[] = {
        {125, 65, 0, 0, 1},     // map (105, 45)
        {120, 70, 0, 0, -1},    // on the left edge
        {121, 70, 0, 0, 1},     // one pixel inside
        {10, 10, 200, 100, -1}, // map (190, 90): the corner of locker 18
        {11, 11, 200, 100, 2},  // map (191, 91): inside it
        {5, 5, 0, 0, -1},       // the margin
    };
    for (const Case& c : cases) {
        const MapPoint p = ClickToMapPoint(c.cx, c.cy, c.sx, c.sy, 20, 20);
        EXPECT_EQ(SelectBoxAt(*f.db, 1, p), c.index) << c.cx << "," << c.cy;
    }
}

} // namespace
