#pragma once
// One sheet of the locker model turned into drawing primitives: the frame, the 50-pixel grid,
// every box in its Status colour with its caption, battery bar and selection handles.
// Pure: the caller measures text, so no font system is needed here.
#include "db/locker_model.h"
#include "map/map_primitives.h"

#include <functional>
#include <string_view>
#include <vector>

struct TextSize {
    int32_t width = 0, height = 0;
};
// The size of one line of text in the view's font.
using MeasureText = std::function<TextSize(std::u16string_view)>;

struct StatusColours {
    MapColor fill;
    MapColor text;
};
StatusColours ColoursForStatus(int32_t status);

// The frame around the drawing area and the grid inside it.
void AddFrameAndGrid(int32_t mapWidth, int32_t mapHeight, int32_t marginX, int32_t marginY,
                     std::vector<MapPrimitive>& out);
// One box whose rectangle in page coordinates is `r`.
void AddBox(const Box& box, const MapRect& r, bool selected, const MeasureText& measure,
            std::vector<MapPrimitive>& out);
// The same with the caption measured beforehand.
void AddMeasuredBox(const Box& box, const MapRect& r, bool selected, TextSize captionSize,
                    std::vector<MapPrimitive>& out);
// The whole sheet, read afresh from the model; `selectedIndex` -1 for none. `out` is emptied.
void BuildSheetDrawing(const Sheet& sheet, int32_t mapWidth, int32_t mapHeight, int32_t marginX,
                       int32_t marginY, int selectedIndex, const MeasureText& measure,
                       std::vector<MapPrimitive>& out);

// A box's rectangle on the page (map + margin), held to the bounds the geometry draws in.
MapRect PageRect(const Box& box, int32_t marginX, int32_t marginY);

// The scrollable size of a page: the drawing and its margins on both sides.
TextSize PageSize(int32_t mapWidth, int32_t mapHeight, int32_t marginX, int32_t marginY);
