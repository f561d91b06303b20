#include "map/map_click.h"

#include <cstddef>

MapPoint ClickToMapPoint(int cx, int cy, int scrollX, int scrollY, int32_t marginX,
                         int32_t marginY) {
    const int32_t x = static_cast<int16_t>(cx);
    const int32_t y = static_cast<int16_t>(cy);
    return {x + scrollX - marginX, y + scrollY - marginY};
}

int SelectBoxAt(const Sheet& sheet, MapPoint point) {
    for (size_t i = 0; i < sheet.boxes.size(); ++i) {
        const Box& box = sheet.boxes[i];
        if (box.left < point.x && point.x < box.right && box.top < point.y &&
            point.y < box.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}
