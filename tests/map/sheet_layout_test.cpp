// The sheet's places made at load: what a box can draw, and the look-up a paint uses to find
// the boxes an exposed rectangle meets.
#include "map/sheet_area.h"
#include "map/sheet_layout.h"

#include <gtest/gtest.h>

#include <random>

namespace {

Box MakeBox(int left, int top, int width, int height, const char16_t* caption = u"17") {
    Box b;
    b.left = left;
    b.top = top;
    b.right = left + width;
    b.bottom = top + height;
    for (int i = 0; caption[i] != 0 && i < 31; ++i) {
        b.Caption[i] = caption[i];
    }
    return b;
}

// Seven pixels per character, twelve of cell height.
TextSize Measure(std::u16string_view text) {
    return {static_cast<int32_t>(7 * text.size()), 12};
}

Sheet MakeSheet(std::vector<Box> boxes) {
    Sheet sheet;
    sheet.info.id = 1;
    sheet.boxes = std::move(boxes);
    return sheet;
}

TEST(SheetLayout, ExtentHoldsHandlesAndTheCaptionsInk) {
    const Sheet sheet = MakeSheet({
        MakeBox(100, 40, 60, 30),                           // caption inside
        MakeBox(300, 40, 20, 10, u"Очень длинная подпись"), // caption far wider
    });
    SheetLayout layout;
    layout.Build(sheet, 20, 20, Measure);
    const auto& places = layout.Places();
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].rect, (MapRect{120, 60, 180, 90}));
    // Handles stand 3 pixels out of the box; the caption's cell (139..153 x 69..81) with a
    // cell height of ink slack is inside that.
    EXPECT_EQ(places[0].extent, (MapRect{117, 57, 183, 93}));
    // 21 characters: a cell of 147 x 12 centred on 322..338 (256..403 x 59..71), widened
    // by 12 each way.
    EXPECT_EQ(places[1].caption.width, 147);
    EXPECT_EQ(places[1].extent, (MapRect{244, 47, 415, 83}));

    std::vector<int> found;
    layout.BoxesMeeting({390, 70, 400, 80}, found); // only the overflowing caption is there
    EXPECT_EQ(found, (std::vector<int>{1}));
    layout.BoxesMeeting({0, 0, 840, 640}, found);
    EXPECT_EQ(found, (std::vector<int>{0, 1}));
    layout.BoxesMeeting({183, 0, 232, 640}, found); // between the two
    EXPECT_TRUE(found.empty());
}

// Against every box tested one by one: sheets of small boxes, of boxes spread over a huge
// page (large buckets), and of a few boxes as wide as the page (kept out of the buckets).
TEST(SheetLayout, LookUpFindsExactlyTheBoxesThatMeetTheArea) {
    std::mt19937 random(15);
    struct Kind {
        int count, span, size;
    } kinds[] = {{3000, 4000, 60}, {500, 200000, 300}, {50, 2000, 2500}};
    for (const Kind& kind : kinds) {
        std::uniform_int_distribution<int> at(-100, kind.span);
        std::uniform_int_distribution<int> size(-5, kind.size);
        std::vector<Box> boxes;
        for (int i = 0; i < kind.count; ++i) {
            boxes.push_back(MakeBox(at(random), at(random), size(random), size(random),
                                    i % 7 == 0 ? u"Длинная подпись" : u"5"));
        }
        const Sheet sheet = MakeSheet(std::move(boxes));
        SheetLayout layout;
        layout.Build(sheet, 20, 20, Measure);
        ASSERT_TRUE(layout.Matches(sheet));
        std::uniform_int_distribution<int> side(1, 1200);
        std::vector<int> found;
        for (int q = 0; q < 300; ++q) {
            const int left = at(random), top = at(random);
            const MapRect area{left, top, left + side(random), top + side(random)};
            layout.BoxesMeeting(area, found);
            std::vector<int> expected;
            for (size_t i = 0; i < layout.Places().size(); ++i) {
                const BoxPlace& p = layout.Places()[i];
                if (Meets(p.extent, area)) {
                    expected.push_back(static_cast<int>(i));
                }
            }
            ASSERT_EQ(found, expected) << kind.count << " boxes, area " << area.left << ","
                                       << area.top << " " << area.right << "," << area.bottom;
        }
    }
}

TEST(SheetLayout, AreaDrawsOnlyTheLinesAndBoxesThatMeetIt) {
    const Sheet sheet = MakeSheet({MakeBox(100, 40, 60, 30), MakeBox(600, 400, 60, 30)});
    SheetLayout layout;
    layout.Build(sheet, 20, 20, Measure);
    std::vector<int> found;
    std::vector<MapPrimitive> out;
    BuildSheetArea(sheet, 800, 600, layout, 0, {100, 50, 200, 100}, found, out);
    int lines = 0, outlines = 0, handles = 0;
    for (const MapPrimitive& p : out) {
        lines += p.kind == MapPrimitiveKind::Line;
        outlines += p.kind == MapPrimitiveKind::RoundRect;
        handles += p.kind == MapPrimitiveKind::Rectangle;
        if (p.kind == MapPrimitiveKind::Text) {
            EXPECT_EQ(p.box, 0);
        }
    }
    // The grid lines at x 119 and 169 and at y 69; the first box, selected.
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(outlines, 1);
    EXPECT_EQ(handles, 8);

    // A layout of other boxes draws no box.
    const Sheet other = MakeSheet({MakeBox(100, 40, 60, 30)});
    BuildSheetArea(other, 800, 600, layout, -1, {0, 0, 840, 640}, found, out);
    for (const MapPrimitive& p : out) {
        EXPECT_EQ(p.kind, MapPrimitiveKind::Line);
    }
}

} // namespace
