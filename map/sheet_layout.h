#pragma once
// What the drawing of one sheet needs that changes only when the model is loaded: each box's
// place on the page, its caption's cell, and the extent of every pixel the box can draw. A
// grid of buckets over the page finds the boxes that meet a rectangle without walking the
// sheet, so a paint costs what the window shows, not what the sheet holds.
#include "db/locker_model.h"
#include "map/map_geometry.h"
#include "map/map_primitives.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct BoxPlace {
    MapRect rect;     // the box on the page (map + margin)
    TextSize caption; // the caption's size in the view's font
    MapRect extent;   // every pixel the box draws, selected or not, caption ink included
};

class SheetLayout {
public:
    // Places every box of `sheet`; `measure` is asked once per caption.
    void Build(const Sheet& sheet, int32_t marginX, int32_t marginY, const MeasureText& measure);
    // False when `sheet` is not the one placed (another load replaced its boxes).
    bool Matches(const Sheet& sheet) const {
        return m_boxes == sheet.boxes.data() && m_places.size() == sheet.boxes.size() &&
               m_sheetId == sheet.info.id;
    }
    const std::vector<BoxPlace>& Places() const { return m_places; }
    int32_t MarginX() const { return m_marginX; }
    int32_t MarginY() const { return m_marginY; }

    // The indices, ascending (the order they are drawn in), of the boxes whose extent meets
    // `area` (page coordinates, right and bottom excluded). `out` is emptied first.
    void BoxesMeeting(const MapRect& area, std::vector<int>& out) const;

    // A caption's glyphs may reach past the cell they are measured by (side bearings,
    // accents above the ascent): its extent is widened by this many cell heights each way.
    static constexpr int32_t kCaptionInkSlack = 1;

private:
    void BuildBuckets();

    const Box* m_boxes = nullptr;
    int32_t m_sheetId = 0;
    int32_t m_marginX = 0;
    int32_t m_marginY = 0;
    std::vector<BoxPlace> m_places;

    // Buckets of m_cell x m_cell pixels from (m_originX, m_originY); bucket b lists the boxes
    // m_members[m_first[b] .. m_first[b + 1]). A box that would sit in very many buckets is
    // kept in m_wide instead and tested on every look-up.
    int64_t m_originX = 0;
    int64_t m_originY = 0;
    int64_t m_cell = 1;
    int64_t m_columns = 0;
    int64_t m_rows = 0;
    std::vector<uint32_t> m_first;
    std::vector<int> m_members;
    std::vector<int> m_wide;
};

// True when the two rectangles (right and bottom excluded) share a pixel.
bool Meets(const MapRect& a, const MapRect& b);
