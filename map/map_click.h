#pragma once
// A left click on a map page: from the client point to the box under it.
#include "db/locker_model.h"

#include <cstdint>

struct MapPoint {
    int32_t x = 0, y = 0;
    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

// The map point under client point (cx, cy) of a view scrolled to (scrollX, scrollY). The
// client coordinates travel as signed 16-bit values, as the window system delivers them.
MapPoint ClickToMapPoint(int cx, int cy, int scrollX, int scrollY, int32_t marginX,
                         int32_t marginY);
// The index of the first box of the sheet whose inside (edges excluded) holds the map point;
// -1 when none does. A click selects that box.
int SelectBoxAt(const Sheet& sheet, MapPoint point);
