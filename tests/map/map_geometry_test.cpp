// The drawing of a sheet as primitives: frame, grid, boxes, battery bar, handles, clicks.
#include "map/map_click.h"
#include "map/map_geometry.h"

#include <gtest/gtest.h>

namespace {

using K = MapPrimitiveKind;

std::vector<MapPrimitive> OfKind(const std::vector<MapPrimitive>& all, K kind) {
    std::vector<MapPrimitive> out;
    for (const auto& p : all) {
        if (p.kind == kind) {
            out.push_back(p);
        }
    }
    return out;
}

Box MakeBox(int left, int top, int width, int height, int status = 0, int flags = 0) {
    Box b;
    b.left = left;
    b.top = top;
    b.right = left + width;
    b.bottom = top + height;
    b.Status = status;
    b.Flags = flags;
    b.Caption[0] = u'1';
    b.Caption[1] = u'7';
    return b;
}

MapRect Page(const Box& b) {
    return {b.left + 20, b.top + 20, b.right + 20, b.bottom + 20};
}

TEST(MapGeometry, FrameIsAClosedPolylineAroundTheDrawing) {
    std::vector<MapPrimitive> out;
    AddFrameAndGrid(800, 600, 20, 20, out);
    ASSERT_GE(out.size(), 4u);
    const MapRect expected[] = {
        {19, 19, 820, 19}, {820, 19, 820, 620}, {820, 620, 19, 620}, {19, 620, 19, 19}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i].kind, K::Line);
        EXPECT_EQ(out[i].rect, expected[i]) << i;
        EXPECT_EQ(out[i].pen, mapcolor::kBlack);
    }
}

TEST(MapGeometry, GridLinesEveryFiftyPixelsInsideTheFrame) {
    struct Case {
        int width, height, vertical, horizontal;
    } cases[] = {{800, 600, 15, 11}, {49, 49, 0, 0}, {99, 50, 1, 0}, {48, 149, 0, 2}};
    for (const Case& c : cases) {
        std::vector<MapPrimitive> out;
        AddFrameAndGrid(c.width, c.height, 20, 20, out);
        std::vector<MapRect> vertical, horizontal;
        for (size_t i = 4; i < out.size(); ++i) {
            EXPECT_EQ(out[i].pen, mapcolor::kGrid);
            (out[i].rect.left == out[i].rect.right ? vertical : horizontal).push_back(out[i].rect);
        }
        ASSERT_EQ(vertical.size(), size_t(c.vertical)) << c.width;
        ASSERT_EQ(horizontal.size(), size_t(c.horizontal)) << c.height;
        for (int k = 0; k < c.vertical; ++k) {
            EXPECT_EQ(vertical[k],
                      (MapRect{19 + 50 * (k + 1), 19, 19 + 50 * (k + 1), 20 + c.height}));
        }
        for (int k = 0; k < c.horizontal; ++k) {
            EXPECT_EQ(horizontal[k],
                      (MapRect{19, 19 + 50 * (k + 1), 20 + c.width, 19 + 50 * (k + 1)}));
        }
    }
    std::vector<MapPrimitive> out;
    AddFrameAndGrid(800, 600, 20, 20, out);
    EXPECT_EQ(out[4].rect.left, 69);
    EXPECT_EQ(out[4 + 14].rect.left, 769);
    EXPECT_EQ(out.back().rect.top, 569);
}

TEST(MapGeometry, BoxOutlineFillCaptionAndBatteryBar) {
    const Box box = MakeBox(100, 40, 60, 30, 1, 0x01);
    std::vector<MapPrimitive> out;
    AddBox(
        box, Page(box), false,
        [](std::u16string_view) {
            return TextSize{21, 12};
        },
        out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].kind, K::RoundRect);
    EXPECT_EQ(out[0].rect, (MapRect{120, 60, 180, 90}));
    EXPECT_EQ(out[0].corner, 6);
    EXPECT_EQ(out[0].pen, mapcolor::kBlack);
    EXPECT_EQ(out[0].brush, mapcolor::kWhite);
    EXPECT_EQ(out[1].kind, K::Fill);
    EXPECT_EQ(out[1].rect, (MapRect{122, 62, 178, 88}));
    EXPECT_EQ(out[1].brush, mapcolor::kGreen);
    // (122 + 178 - 21) / 2 = 139.5 rounds toward zero; the cell is opaque in the fill colour.
    EXPECT_EQ(out[2].kind, K::Text);
    EXPECT_EQ(out[2].text, u"17");
    EXPECT_EQ(out[2].rect, (MapRect{139, 69, 160, 81}));
    EXPECT_EQ(out[2].brush, mapcolor::kGreen);
    // Red right half first, then the grey left half over the caption.
    EXPECT_EQ(out[3].rect, (MapRect{150, 78, 173, 83}));
    EXPECT_EQ(out[3].brush, mapcolor::kRed);
    EXPECT_EQ(out[4].rect, (MapRect{127, 78, 150, 83}));
    EXPECT_EQ(out[4].brush, mapcolor::kGrey);
}

TEST(MapGeometry, BatteryBarOnlyForLowBitsOfFlags) {
    for (int flags : {0x00, 0x10, 0xF0}) {
        std::vector<MapPrimitive> out;
        const Box box = MakeBox(0, 0, 60, 30, 0, flags);
        AddBox(box, Page(box), false, {}, out);
        EXPECT_EQ(out.size(), 3u) << flags;
    }
    for (int flags : {0x01, 0x08, 0x3F}) {
        std::vector<MapPrimitive> out;
        const Box box = MakeBox(0, 0, 60, 30, 0, flags);
        AddBox(box, Page(box), false, {}, out);
        EXPECT_EQ(out.size(), 5u) << flags;
    }
}

TEST(MapGeometry, ColoursByStatus) {
    struct Case {
        int status;
        MapColor fill, text;
    } cases[] = {
        {0, {255, 255, 0}, {0, 0, 0}},    {1, {0, 128, 0}, {0, 0, 0}},
        {2, {128, 0, 0}, {0, 0, 0}},      {16, {128, 128, 128}, {255, 255, 255}},
        {32, {255, 255, 255}, {0, 0, 0}}, {3, {192, 192, 192}, {0, 0, 0}},
        {-1, {192, 192, 192}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const StatusColours colours = ColoursForStatus(c.status);
        EXPECT_EQ(colours.fill, c.fill) << c.status;
        EXPECT_EQ(colours.text, c.text) << c.status;
    }
}

TEST(MapGeometry, EightHandlesOnTheInnerRectangleInOrder) {
    const Box box = MakeBox(100, 40, 60, 30);
    std::vector<MapPrimitive> out;
    AddBox(box, Page(box), true, {}, out);
    const auto outlines = OfKind(out, K::Rectangle);
    ASSERT_EQ(outlines.size(), 8u);
    const int centres[8][2] = {{122, 62}, {178, 62}, {178, 88}, {122, 88},
                               {122, 75}, {178, 75}, {150, 62}, {150, 88}};
    // Each handle is its outline followed by its green inside.
    size_t first = 0;
    while (out[first].kind != K::Rectangle) {
        ++first;
    }
    for (int i = 0; i < 8; ++i) {
        const int x = centres[i][0], y = centres[i][1];
        const MapPrimitive& outline = out[first + 2 * i];
        const MapPrimitive& inside = out[first + 2 * i + 1];
        EXPECT_EQ(outline.kind, K::Rectangle);
        EXPECT_EQ(outline.rect, (MapRect{x - 5, y - 5, x + 5, y + 5})) << i;
        EXPECT_EQ(outline.pen, mapcolor::kBlack);
        EXPECT_EQ(outline.brush, mapcolor::kWhite);
        EXPECT_EQ(inside.kind, K::Fill);
        EXPECT_EQ(inside.rect, (MapRect{x - 4, y - 4, x + 4, y + 4})) << i;
        EXPECT_EQ(inside.brush, mapcolor::kHandle);
    }
    EXPECT_EQ(first + 16, out.size());
}

TEST(MapGeometry, ClickToMapPoint) {
    struct Case {
        int cx, cy, sx, sy;
        MapPoint expected;
    } cases[] = {
        {125, 65, 0, 0, {105, 45}},
        {120, 70, 0, 0, {100, 50}},
        {10, 10, 200, 100, {190, 90}},
        // The message carries 16-bit signed coordinates.
        {0xFFFF, 0x10005, 0, 0, {-21, -15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClickToMapPoint(c.cx, c.cy, c.sx, c.sy, 20, 20), c.expected) << c.cx;
    }
}

TEST(MapGeometry, PageSizeAddsBothMargins) {
    const TextSize size = PageSize(800, 600, 20, 20);
    EXPECT_EQ(size.width, 840);
    EXPECT_EQ(size.height, 640);
}

} // namespace
