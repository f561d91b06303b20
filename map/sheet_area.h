#pragma once
// The part of a sheet's drawing that a paint needs: what meets the exposed rectangle.
#include "db/locker_model.h"
#include "map/map_primitives.h"
#include "map/sheet_layout.h"

#include <cstdint>
#include <vector>

// The frame and grid lines that meet `area` (page coordinates), then every box whose drawing
// meets it, in model order, each caption carrying its box's index. Painted clipped to `area`,
// these give exactly the pixels the whole drawing has there. Box states are read afresh from
// `sheet`; places come from `layout`, which must have been built from `sheet` (when it was
// not, only the frame and the grid are drawn). `found` is storage only; `out` is emptied.
void BuildSheetArea(const Sheet& sheet, int32_t mapWidth, int32_t mapHeight,
                    const SheetLayout& layout, int selectedIndex, const MapRect& area,
                    std::vector<int>& found, std::vector<MapPrimitive>& out);
