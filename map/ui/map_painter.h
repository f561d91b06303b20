#pragma once
// QPainter executing the map primitives with the window system's raster rules, so every
// rectangle, line and handle lands on exactly the pixels the geometry names.
#include "db/locker_model.h"
#include "map/map_geometry.h"
#include "map/map_primitives.h"
#include "map/sheet_layout.h"

#include <QFont>
#include <QRect>
#include <QStaticText>
#include <memory>
#include <vector>

class QPainter;

// The map's caption font: Verdana (DejaVu Sans standing in), 12 pixels of cell height.
QFont MapFont();
// Text measurement in `font` for the geometry.
MeasureText MeasureWith(const QFont& font);

// What painting one sheet keeps from one load to the next paint: the places of its boxes,
// measured in the map font, and each caption laid out the first time a paint shows it.
class SheetPaintCache {
public:
    void Build(const Sheet& sheet, int32_t marginX, int32_t marginY, const QFont& font);
    bool Matches(const Sheet& sheet) const { return m_layout.Matches(sheet); }
    const SheetLayout& Layout() const { return m_layout; }
    const QFont& Font() const { return m_font; }
    // Box `index`'s caption laid out, or null when the text has to be drawn as it is (a
    // line or paragraph separator, which a laid-out text would break at).
    const QStaticText* Caption(int index, const std::u16string& text);

private:
    SheetLayout m_layout;
    QFont m_font;
    std::vector<std::unique_ptr<QStaticText>> m_captions;
    std::vector<bool> m_captionTried;
};

// Draws the primitives in order with `font` for the captions; captions that carry their box
// come from `captions` when it is given.
void PaintMapPrimitives(QPainter& painter, const std::vector<MapPrimitive>& primitives,
                        const QFont& font, SheetPaintCache* captions = nullptr);
// The part of a sheet that meets `exposed` (page coordinates), clipped to it, with the boxes'
// states read afresh from `sheet`. `cache` must have been built from `sheet`; `found` and
// `scratch` only keep their storage between paints.
void PaintSheetArea(QPainter& painter, const Sheet& sheet, int32_t mapWidth, int32_t mapHeight,
                    int selectedIndex, const QRect& exposed, SheetPaintCache& cache,
                    std::vector<int>& found, std::vector<MapPrimitive>& scratch);
