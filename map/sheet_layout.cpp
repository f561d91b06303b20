#include "map/sheet_layout.h"

#include "common/text.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace {

// Buckets start at this size and grow until there are at most a few per box.
constexpr int64_t kFirstCell = 64;
constexpr int64_t kBucketsPerBox = 4;
constexpr int64_t kMinBuckets = 1024;
// A box spanning more buckets than this is tested on every look-up instead.
constexpr int64_t kWideSpan = 64;

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool HasPixels(const MapRect& r) {
    return r.right > r.left && r.bottom > r.top;
}

void Unite(MapRect& acc, bool& any, const MapRect& r) {
    if (!HasPixels(r))
        return;
    if (!any) {
        acc = r;
        any = true;
        return;
    }
    acc.left = std::min(acc.left, r.left);
    acc.top = std::min(acc.top, r.top);
    acc.right = std::max(acc.right, r.right);
    acc.bottom = std::max(acc.bottom, r.bottom);
}

// Every pixel the primitives of one box may touch (a selected box always has its handles).
MapRect ExtentOf(const std::vector<MapPrimitive>& primitives) {
    MapRect extent;
    bool any = false;
    for (const MapPrimitive& p : primitives) {
        if (p.kind != MapPrimitiveKind::Text) {
            Unite(extent, any, p.rect);
            continue;
        }
        if (p.text.empty())
            continue;
        // The cell, widened for the ink that may stand out of it; a zero-width cell still
        // draws its glyphs from its left edge.
        const int64_t slack =
            SheetLayout::kCaptionInkSlack * std::max<int64_t>(1, p.rect.bottom - p.rect.top);
        const MapRect ink{Clamp32(p.rect.left - slack), Clamp32(p.rect.top - slack),
                          Clamp32(int64_t{p.rect.right} + slack),
                          Clamp32(int64_t{p.rect.bottom} + slack)};
        Unite(extent, any, ink);
    }
    return extent;
}

} // namespace

bool Meets(const MapRect& a, const MapRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

void SheetLayout::Build(const Sheet& sheet, int32_t marginX, int32_t marginY,
                        const MeasureText& measure) {
    m_boxes = sheet.boxes.data();
    m_sheetId = sheet.info.id;
    m_marginX = marginX;
    m_marginY = marginY;
    m_places.clear();
    m_places.reserve(sheet.boxes.size());
    std::vector<MapPrimitive> scratch;
    for (const Box& box : sheet.boxes) {
        BoxPlace place;
        place.rect = PageRect(box, marginX, marginY);
        const std::u16string_view caption(box.Caption, TextLength(box.Caption));
        place.caption = measure ? measure(caption) : TextSize{};
        // The box drawn selected and with a battery bar covers every pixel it can ever draw.
        Box widest = box;
        widest.Flags |= 0x0F;
        scratch.clear();
        AddMeasuredBox(widest, place.rect, true, place.caption, scratch);
        place.extent = ExtentOf(scratch);
        m_places.push_back(place);
    }
    BuildBuckets();
}

void SheetLayout::BuildBuckets() {
    m_first.clear();
    m_members.clear();
    m_wide.clear();
    m_columns = m_rows = 0;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (const BoxPlace& p : m_places) {
        left = any ? std::min<int64_t>(left, p.extent.left) : p.extent.left;
        top = any ? std::min<int64_t>(top, p.extent.top) : p.extent.top;
        right = any ? std::max<int64_t>(right, p.extent.right) : p.extent.right;
        bottom = any ? std::max<int64_t>(bottom, p.extent.bottom) : p.extent.bottom;
        any = true;
    }
    if (!any)
        return;
    const int64_t limit =
        std::max<int64_t>(kMinBuckets, kBucketsPerBox * static_cast<int64_t>(m_places.size()));
    m_cell = kFirstCell;
    for (;;) {
        m_columns = (right - left + m_cell - 1) / m_cell;
        m_rows = (bottom - top + m_cell - 1) / m_cell;
        if (m_columns * m_rows <= limit)
            break;
        m_cell *= 2;
    }
    m_originX = left;
    m_originY = top;

    // Two passes: count the members of each bucket, then place them; boxes go in ascending
    // order, so every bucket lists its boxes in drawing order.
    const auto span = [this](const MapRect& e, int64_t& c0, int64_t& c1, int64_t& r0, int64_t& r1) {
        c0 = (e.left - m_originX) / m_cell;
        c1 = (e.right - 1 - m_originX) / m_cell;
        r0 = (e.top - m_originY) / m_cell;
        r1 = (e.bottom - 1 - m_originY) / m_cell;
        return (c1 - c0 + 1) * (r1 - r0 + 1);
    };
    std::vector<uint32_t> count(static_cast<size_t>(m_columns * m_rows) + 1, 0);
    for (const BoxPlace& p : m_places) {
        int64_t c0, c1, r0, r1;
        if (span(p.extent, c0, c1, r0, r1) > kWideSpan)
            continue;
        for (int64_t r = r0; r <= r1; ++r)
            for (int64_t c = c0; c <= c1; ++c)
                ++count[static_cast<size_t>(r * m_columns + c)];
    }
    m_first.assign(count.size(), 0);
    uint32_t total = 0;
    for (size_t b = 0; b + 1 < count.size(); ++b) {
        m_first[b] = total;
        total += count[b];
    }
    m_first.back() = total;
    m_members.resize(total);
    std::vector<uint32_t> next(m_first.begin(), m_first.end() - 1);
    for (size_t i = 0; i < m_places.size(); ++i) {
        const BoxPlace& p = m_places[i];
        int64_t c0, c1, r0, r1;
        if (span(p.extent, c0, c1, r0, r1) > kWideSpan) {
            m_wide.push_back(static_cast<int>(i));
            continue;
        }
        for (int64_t r = r0; r <= r1; ++r)
            for (int64_t c = c0; c <= c1; ++c)
                m_members[next[static_cast<size_t>(r * m_columns + c)]++] = static_cast<int>(i);
    }
}

void SheetLayout::BoxesMeeting(const MapRect& area, std::vector<int>& out) const {
    out.clear();
    if (!HasPixels(area))
        return;
    for (int i : m_wide)
        if (Meets(m_places[static_cast<size_t>(i)].extent, area))
            out.push_back(i);
    if (m_columns > 0) {
        const int64_t c0 = std::max<int64_t>(0, (area.left - m_originX) / m_cell);
        const int64_t r0 = std::max<int64_t>(0, (area.top - m_originY) / m_cell);
        const int64_t c1 = std::min<int64_t>(m_columns - 1, (area.right - 1 - m_originX) / m_cell);
        const int64_t r1 = std::min<int64_t>(m_rows - 1, (area.bottom - 1 - m_originY) / m_cell);
        for (int64_t r = r0; r <= r1; ++r) {
            for (int64_t c = c0; c <= c1; ++c) {
                const size_t b = static_cast<size_t>(r * m_columns + c);
                for (uint32_t k = m_first[b]; k < m_first[b + 1]; ++k) {
                    const int i = m_members[k];
                    if (Meets(m_places[static_cast<size_t>(i)].extent, area))
                        out.push_back(i);
                }
            }
        }
    }
    // A box in several buckets is found once per bucket.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}
