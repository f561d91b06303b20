#include "map/map_geometry.h"

#include "common/text.h"

#include <algorithm>

namespace {

// The model keeps map sizes and box values within kMaxMapCoordinate; the geometry holds its
// own inputs to bounds as well, so no sum below can overflow whatever a caller hands in: a
// page coordinate is a box edge (two bounded values) plus a margin.
constexpr int64_t kMaxMargin = kMaxMapCoordinate;
constexpr int64_t kMaxPageCoordinate = 4 * int64_t{kMaxMapCoordinate};

int32_t Within(int64_t value, int64_t low, int64_t high) {
    return static_cast<int32_t>(std::clamp(value, low, high));
}

int32_t PageCoordinate(int64_t value) {
    return Within(value, -kMaxPageCoordinate, kMaxPageCoordinate);
}

int32_t MapSide(int32_t side) {
    return Within(side, 0, kMaxMapCoordinate);
}

int32_t Margin(int32_t margin) {
    return Within(margin, -kMaxMargin, kMaxMargin);
}

constexpr int32_t kGridStep = 50;
constexpr int32_t kCorner = 6;
constexpr int32_t kInnerInset = 2;
constexpr int32_t kHandleHalf = 5;
constexpr int32_t kBatteryInset = 5;
constexpr int32_t kBatteryHeight = 5;

void AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, MapColor pen,
             std::vector<MapPrimitive>& out) {
    MapPrimitive p;
    p.kind = MapPrimitiveKind::Line;
    p.rect = {x1, y1, x2, y2};
    p.pen = pen;
    out.push_back(std::move(p));
}

void AddFill(const MapRect& r, MapColor brush, std::vector<MapPrimitive>& out) {
    MapPrimitive p;
    p.kind = MapPrimitiveKind::Fill;
    p.rect = r;
    p.brush = brush;
    out.push_back(std::move(p));
}

void AddHandle(int32_t x, int32_t y, std::vector<MapPrimitive>& out) {
    MapPrimitive p;
    p.kind = MapPrimitiveKind::Rectangle;
    p.rect = {x - kHandleHalf, y - kHandleHalf, x + kHandleHalf, y + kHandleHalf};
    p.pen = mapcolor::kBlack;
    p.brush = mapcolor::kWhite;
    out.push_back(std::move(p));
    const int32_t in = kHandleHalf - 1;
    AddFill({x - in, y - in, x + in, y + in}, mapcolor::kHandle, out);
}

} // namespace

StatusColours ColoursForStatus(int32_t status) {
    switch (status) {
    case 0:
        return {mapcolor::kYellow, mapcolor::kBlack};
    case 1:
        return {mapcolor::kGreen, mapcolor::kBlack};
    case 2:
        return {mapcolor::kDarkRed, mapcolor::kBlack};
    case 16:
        return {mapcolor::kGrey, mapcolor::kWhite};
    case 32:
        return {mapcolor::kWhite, mapcolor::kBlack};
    default:
        return {mapcolor::kUnknownStatus, mapcolor::kBlack};
    }
}

void AddFrameAndGrid(int32_t mapWidth, int32_t mapHeight, int32_t marginX, int32_t marginY,
                     std::vector<MapPrimitive>& out) {
    mapWidth = MapSide(mapWidth);
    mapHeight = MapSide(mapHeight);
    marginX = Margin(marginX);
    marginY = Margin(marginY);
    const MapRect f{marginX - 1, marginY - 1, marginX + mapWidth, marginY + mapHeight};
    // One closed polyline: each segment leaves out its end, the next one starts there.
    AddLine(f.left, f.top, f.right, f.top, mapcolor::kBlack, out);
    AddLine(f.right, f.top, f.right, f.bottom, mapcolor::kBlack, out);
    AddLine(f.right, f.bottom, f.left, f.bottom, mapcolor::kBlack, out);
    AddLine(f.left, f.bottom, f.left, f.top, mapcolor::kBlack, out);

    const int32_t n = (f.right - f.left) / kGridStep - 1;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t x = f.left + kGridStep * k;
        AddLine(x, f.top, x, f.bottom, mapcolor::kGrid, out);
    }
    const int32_t m = (f.bottom - f.top) / kGridStep - 1;
    for (int32_t k = 1; k <= m; ++k) {
        const int32_t y = f.top + kGridStep * k;
        AddLine(f.left, y, f.right, y, mapcolor::kGrid, out);
    }
}

void AddBox(const Box& box, const MapRect& page, bool selected, const MeasureText& measure,
            std::vector<MapPrimitive>& out) {
    const std::u16string_view caption(box.Caption, TextLength(box.Caption));
    AddMeasuredBox(box, page, selected, measure ? measure(caption) : TextSize{}, out);
}

void AddMeasuredBox(const Box& box, const MapRect& page, bool selected, TextSize captionSize,
                    std::vector<MapPrimitive>& out) {
    const MapRect r{PageCoordinate(page.left), PageCoordinate(page.top), PageCoordinate(page.right),
                    PageCoordinate(page.bottom)};
    const StatusColours colours = ColoursForStatus(box.Status);

    MapPrimitive outline;
    outline.kind = MapPrimitiveKind::RoundRect;
    outline.rect = r;
    outline.pen = mapcolor::kBlack;
    outline.brush = mapcolor::kWhite;
    outline.corner = kCorner;
    out.push_back(std::move(outline));

    const MapRect in{r.left + kInnerInset, r.top + kInnerInset, r.right - kInnerInset,
                     r.bottom - kInnerInset};
    AddFill(in, colours.fill, out);

    // The caption is centred on the inner rectangle and deliberately not clipped to it.
    MapPrimitive caption;
    caption.kind = MapPrimitiveKind::Text;
    caption.text.assign(box.Caption, TextLength(box.Caption));
    TextSize size = captionSize;
    size.width = Within(size.width, 0, kMaxMapCoordinate); // 31 characters are never wider
    size.height = Within(size.height, 0, kMaxMapCoordinate);
    const int32_t x = (in.left + in.right - size.width) / 2;
    const int32_t y = (in.top + in.bottom - size.height) / 2;
    caption.rect = {x, y, x + size.width, y + size.height};
    caption.pen = colours.text;
    caption.brush = colours.fill;
    out.push_back(std::move(caption));

    if ((box.Flags & 0x0F) != 0) {
        const int32_t mid = (in.left + kBatteryInset + in.right - kBatteryInset) / 2;
        const int32_t top = in.bottom - 2 * kBatteryInset;
        const int32_t bottom = top + kBatteryHeight;
        AddFill({mid, top, in.right - kBatteryInset, bottom}, mapcolor::kRed, out);
        AddFill({in.left + kBatteryInset, top, mid, bottom}, mapcolor::kGrey, out);
    }

    if (selected) {
        const int32_t midX = (in.left + in.right) / 2;
        const int32_t midY = (in.top + in.bottom) / 2;
        AddHandle(in.left, in.top, out);
        AddHandle(in.right, in.top, out);
        AddHandle(in.right, in.bottom, out);
        AddHandle(in.left, in.bottom, out);
        AddHandle(in.left, midY, out);
        AddHandle(in.right, midY, out);
        AddHandle(midX, in.top, out);
        AddHandle(midX, in.bottom, out);
    }
}

void BuildSheetDrawing(const Sheet& sheet, int32_t mapWidth, int32_t mapHeight, int32_t marginX,
                       int32_t marginY, int selectedIndex, const MeasureText& measure,
                       std::vector<MapPrimitive>& out) {
    out.clear();
    AddFrameAndGrid(mapWidth, mapHeight, marginX, marginY, out);
    for (size_t i = 0; i < sheet.boxes.size(); ++i) {
        const Box& box = sheet.boxes[i];
        AddBox(box, PageRect(box, marginX, marginY),
               selectedIndex != -1 && static_cast<size_t>(selectedIndex) == i, measure, out);
    }
}

MapRect PageRect(const Box& box, int32_t marginX, int32_t marginY) {
    const int64_t x = Margin(marginX);
    const int64_t y = Margin(marginY);
    return {PageCoordinate(box.left + x), PageCoordinate(box.top + y),
            PageCoordinate(box.right + x), PageCoordinate(box.bottom + y)};
}

TextSize PageSize(int32_t mapWidth, int32_t mapHeight, int32_t marginX, int32_t marginY) {
    return {PageCoordinate(int64_t{MapSide(mapWidth)} + 2 * int64_t{Margin(marginX)}),
            PageCoordinate(int64_t{MapSide(mapHeight)} + 2 * int64_t{Margin(marginY)})};
}
