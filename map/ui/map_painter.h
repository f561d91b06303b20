#pragma once
// QPainter executing the map primitives with the window system's raster rules, so every
// rectangle, line and handle lands on exactly the pixels the geometry names.
#include "map/map_geometry.h"
#include "map/map_primitives.h"

#include <QFont>
#include <vector>

class QPainter;
class CLockerDb;

// The map's caption font: Verdana (DejaVu Sans standing in), 12 pixels of cell height.
QFont MapFont();
// Text measurement in `font` for the geometry.
MeasureText MeasureWith(const QFont& font);
// Draws the primitives in order with `font` for the captions.
void PaintMapPrimitives(QPainter& painter, const std::vector<MapPrimitive>& primitives,
                        const QFont& font);
// One whole sheet, read afresh from the model, in page coordinates. `scratch` only keeps its
// storage between paints.
void PaintSheet(QPainter& painter, const CLockerDb& db, int32_t sheetId, int marginX, int marginY,
                int selectedIndex, const QFont& font, std::vector<MapPrimitive>& scratch);
