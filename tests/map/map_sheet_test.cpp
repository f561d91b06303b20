// A sheet of the model drawn whole, and clicks tested against its boxes.
#include "map/map_click.h"
#include "map/map_geometry.h"

#include <gtest/gtest.h>

namespace {

Box MakeBox(int n, int left, int top, int width, int height, int status = 0) {
    Box b;
    b.N = n;
    b.left = left;
    b.top = top;
    b.right = left + width;
    b.bottom = top + height;
    b.Status = status;
    b.Caption[0] = u'1';
    return b;
}

Sheet MakeSheet(std::vector<Box> boxes) {
    Sheet sheet;
    sheet.info.id = 1;
    sheet.boxes = std::move(boxes);
    return sheet;
}

TEST(MapSheet, DrawsEveryBoxOfTheSheetAfterFrameAndGrid) {
    const Sheet sheet =
        MakeSheet({MakeBox(17, 100, 40, 60, 30, 2), MakeBox(19, 200, 40, 60, 30, 16)});
    std::vector<MapPrimitive> out;
    BuildSheetDrawing(sheet, 800, 600, 20, 20, -1, {}, out);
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

    // A sheet without boxes is the frame and the grid only.
    BuildSheetDrawing(Sheet{}, 800, 600, 20, 20, -1, {}, out);
    EXPECT_EQ(out.size(), 30u);
}

TEST(MapSheet, ReadsTheModelAfreshOnEveryDrawing) {
    Sheet sheet = MakeSheet({MakeBox(17, 100, 40, 60, 30, 0)});
    std::vector<MapPrimitive> out;
    BuildSheetDrawing(sheet, 800, 600, 20, 20, -1, {}, out);
    EXPECT_EQ(out[31].brush, mapcolor::kYellow);
    sheet.boxes[0].Status = 2;
    sheet.boxes[0].Flags = 3;
    BuildSheetDrawing(sheet, 800, 600, 20, 20, -1, {}, out);
    EXPECT_EQ(out[31].brush, mapcolor::kDarkRed);
    EXPECT_EQ(out.size(), 30u + 5u); // now with its battery bar
}

TEST(MapSheet, ClickSelectsTheFirstBoxWhoseInsideHoldsThePoint) {
    const Sheet sheet = MakeSheet({MakeBox(5, 0, 0, 40, 40), MakeBox(17, 100, 40, 60, 30),
                                   MakeBox(18, 190, 90, 40, 40), MakeBox(19, 150, 60, 20, 20)});
    struct Case {
        int cx, cy, sx, sy, index;
    } cases[] = {
        {125, 65, 0, 0, 1},     // map (105, 45)
        {120, 70, 0, 0, -1},    // on the left edge
        {121, 70, 0, 0, 1},     // one pixel inside
        {10, 10, 200, 100, -1}, // map (190, 90): the corner of locker 18
        {11, 11, 200, 100, 2},  // map (191, 91): inside it
        {5, 5, 0, 0, -1},       // the margin
        {175, 85, 0, 0, 1},     // map (155, 65): inside 17 and 19, 17 comes first
        {185, 95, 0, 0, 3},     // map (165, 75): inside 19 only
    };
    for (const Case& c : cases) {
        const MapPoint p = ClickToMapPoint(c.cx, c.cy, c.sx, c.sy, 20, 20);
        EXPECT_EQ(SelectBoxAt(sheet, p), c.index) << c.cx << "," << c.cy;
    }
    EXPECT_EQ(SelectBoxAt(Sheet{}, {10, 10}), -1);
}

TEST(MapSheet, HitTestExcludesTheEdges) {
    const Sheet sheet = MakeSheet({MakeBox(10, 0, 0, 20, 20), MakeBox(11, 100, 40, 60, 30),
                                   MakeBox(12, 120, 50, 100, 100)}); // 12 overlaps 11
    struct Case {
        int x, y, index;
    } cases[] = {{100, 50, -1}, {101, 50, 1}, {159, 69, 1}, {160, 45, -1}, {130, 40, -1},
                 {130, 41, 1},  {130, 70, 2}, {150, 60, 1}, {10, 10, 0},   {500, 500, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(SelectBoxAt(sheet, {c.x, c.y}), c.index) << c.x << "," << c.y;
    }
}

} // namespace
