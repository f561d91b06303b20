#include "map/map_click.h"

#include "db/locker_db.h"
#include "db/locker_model.h"

MapPoint ClickToMapPoint(int cx, int cy, int scrollX, int scrollY, int32_t marginX,
                         int32_t marginY) {
    const int32_t x = static_cast<int16_t>(cx);
    const int32_t y = static_cast<int16_t>(cy);
    return {x + scrollX - marginX, y + scrollY - marginY};
}

int SelectBoxAt(const CLockerDb& db, int32_t sheetId, MapPoint point) {
    Box box;
    int index = -1;
    if (!db.HitTestBox(sheetId, point.x, point.y, box, index)) {
        return -1;
    }
    return index;
}
