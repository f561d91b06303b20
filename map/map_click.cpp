#include "map/map_click.h"

#include <algorithm>
#include <cstddef>
#include <limits>

MapPoint ClickToMapPoint(int cx, int cy, int scrollX, int scrollY, int32_t marginX,
                         int32_t marginY) {
    const int64_t x = static_cast<int16_t>(cx);
    const int64_t y = static_cast<int16_t>(cy);
    // Far outside every box when out of range, never wrapped round into one.
    const auto point = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    return {point(x + scrollX - marginX), point(y + scrollY - marginY)};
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
