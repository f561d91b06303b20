#include "map/sheet_area.h"

#include "map/map_geometry.h"

#include <algorithm>

namespace {

// The pixels a line may cover: its end points' box (the end point itself is left out, so
// this is one pixel generous).
MapRect LineBounds(const MapRect& line) {
    return {std::min(line.left, line.right), std::min(line.top, line.bottom),
            std::max(line.left, line.right) + 1, std::max(line.top, line.bottom) + 1};
}

} // namespace

void BuildSheetArea(const Sheet& sheet, int32_t mapWidth, int32_t mapHeight,
                    const SheetLayout& layout, int selectedIndex, const MapRect& area,
                    std::vector<int>& found, std::vector<MapPrimitive>& out) {
    out.clear();
    AddFrameAndGrid(mapWidth, mapHeight, layout.MarginX(), layout.MarginY(), out);
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&area](const MapPrimitive& line) {
                                 return !Meets(LineBounds(line.rect), area);
                             }),
              out.end());
    if (!layout.Matches(sheet))
        return;
    layout.BoxesMeeting(area, found);
    const std::vector<BoxPlace>& places = layout.Places();
    for (int i : found) {
        const size_t at = out.size();
        const BoxPlace& place = places[static_cast<size_t>(i)];
        AddMeasuredBox(sheet.boxes[static_cast<size_t>(i)], place.rect, i == selectedIndex,
                       place.caption, out);
        for (size_t k = at; k < out.size(); ++k)
            if (out[k].kind == MapPrimitiveKind::Text)
                out[k].box = i;
    }
}
