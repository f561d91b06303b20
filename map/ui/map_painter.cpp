#include "map/ui/map_painter.h"

#include "map/sheet_area.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <algorithm>

namespace {

QColor ToQt(MapColor c) {
    return QColor(c.r, c.g, c.b);
}

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Pixels left..right-1, top..bottom-1; nothing when empty.
void FillSpan(QPainter& p, int32_t left, int32_t top, int32_t right, int32_t bottom,
              const QColor& c) {
    if (right > left && bottom > top) {
        p.fillRect(QRect(left, top, right - left, bottom - top), c);
    }
}

// Lines are horizontal or vertical here; the end point is left out, as a polyline needs.
void DrawLine(QPainter& p, const MapRect& r, const QColor& c) {
    if (r.top == r.bottom) {
        if (r.right >= r.left) {
            FillSpan(p, r.left, r.top, r.right, r.top + 1, c);
        } else {
            FillSpan(p, r.right + 1, r.top, r.left + 1, r.top + 1, c);
        }
    } else if (r.left == r.right) {
        if (r.bottom >= r.top) {
            FillSpan(p, r.left, r.top, r.left + 1, r.bottom, c);
        } else {
            FillSpan(p, r.left, r.bottom + 1, r.left + 1, r.top + 1, c);
        }
    } else {
        p.setPen(QPen(c, 0));
        p.drawLine(r.left, r.top, r.right, r.bottom);
    }
}

void DrawRectangle(QPainter& p, const MapRect& r, const QColor& pen, const QColor& brush) {
    if (r.right - r.left < 1 || r.bottom - r.top < 1) {
        return;
    }
    FillSpan(p, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, brush);
    FillSpan(p, r.left, r.top, r.right, r.top + 1, pen);
    FillSpan(p, r.left, r.bottom - 1, r.right, r.bottom, pen);
    FillSpan(p, r.left, r.top, r.left + 1, r.bottom, pen);
    FillSpan(p, r.right - 1, r.top, r.right, r.bottom, pen);
}

// The outline covers left..right-1 like the rectangle's. A corner ellipse of 6 x 6 pixels
// cuts each corner by a staircase of insets 2, 1, 0 (one pixel per row), the raster that
// ellipse has; the spans are filled directly, which keeps a full sheet within its paint
// budget. Other corner sizes take the painter's own rounded rectangle.
void DrawRoundRect(QPainter& p, const MapRect& r, int32_t corner, const QColor& pen,
                   const QColor& brush) {
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (w < 1 || h < 1) {
        return;
    }
    const int32_t radius = corner / 2;
    if (radius != 3 || w < 2 * radius || h < 2 * radius) {
        if (radius < 2 || w < 2 * radius || h < 2 * radius) {
            DrawRectangle(p, r, pen, brush);
            return;
        }
        p.save();
        p.setPen(QPen(pen, 0));
        p.setBrush(brush);
        p.drawRoundedRect(QRect(r.left, r.top, w - 1, h - 1), radius, radius);
        p.restore();
        return;
    }
    const int32_t l = r.left, t = r.top, rr = r.right - 1, bb = r.bottom - 1; // inclusive
    // The inside first, one span; the outline then covers its edge, the stair pixels its
    // corners, and the pixels cut off at the corners are never touched.
    FillSpan(p, l + 1, t + 1, rr, bb, brush);
    // Straight edges: rows 0 and h-1 from inset 2, columns 0 and w-1 from row 2.
    FillSpan(p, l + 2, t, rr - 1, t + 1, pen);
    FillSpan(p, l + 2, bb, rr - 1, bb + 1, pen);
    FillSpan(p, l, t + 2, l + 1, bb - 1, pen);
    FillSpan(p, rr, t + 2, rr + 1, bb - 1, pen);
    // The staircase pixels at inset 1 on rows 1 and h-2.
    FillSpan(p, l + 1, t + 1, l + 2, t + 2, pen);
    FillSpan(p, rr - 1, t + 1, rr, t + 2, pen);
    FillSpan(p, l + 1, bb - 1, l + 2, bb, pen);
    FillSpan(p, rr - 1, bb - 1, rr, bb, pen);
}

bool Contains(const MapRect& outer, const MapRect& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// `under` is the fill drawn just before, if any: an opaque background of its colour that lies
// inside it would change no pixel and is left out. `laidOut`, when given, is the text laid out
// beforehand; it puts the glyphs on the same pixels as a text laid out now.
void DrawText(QPainter& p, const MapPrimitive& t, const MapPrimitive* under,
              const QFontMetrics& metrics, const QStaticText* laidOut) {
    if (t.text.empty()) {
        return;
    }
    if (under == nullptr || !(under->brush == t.brush) || !Contains(under->rect, t.rect)) {
        FillSpan(p, t.rect.left, t.rect.top, t.rect.right, t.rect.bottom, ToQt(t.brush));
    }
    const QColor ink = ToQt(t.pen);
    if (p.pen().color() != ink) {
        p.setPen(ink);
    }
    if (laidOut != nullptr) {
        p.drawStaticText(QPoint(t.rect.left, t.rect.top), *laidOut);
    } else {
        p.drawText(QPoint(t.rect.left, t.rect.top + metrics.ascent()), ToQString(t.text));
    }
}

bool HasLineBreak(const std::u16string& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        const QChar::Category kind = QChar(c).category();
        return kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph;
    });
}

} // namespace

QFont MapFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    // Whole-pixel advances and no kerning, as the window system's own text output has them:
    // a caption is then as wide as the sum of its characters, which is how it is measured.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferFullHinting);
    // The height names the character cell (ascent + descent), not the em size: take the
    // largest pixel size whose cell fits into 12 pixels.
    constexpr int kCellHeight = 12;
    for (int px = kCellHeight; px > 1; --px) {
        font.setPixelSize(px);
        if (QFontMetrics(font).height() <= kCellHeight) {
            break;
        }
    }
    return font;
}

MeasureText MeasureWith(const QFont& font) {
    return [metrics = QFontMetrics(font)](std::u16string_view text) {
        // Summing per-character advances is several times quicker than laying out the
        // string, and equal to it for the map font; text with surrogates or marks is laid out.
        int width = 0;
        for (char16_t unit : text) {
            const QChar c(unit);
            if (c.isSurrogate() || c.isMark()) {
                width = metrics.horizontalAdvance(
                    QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
                break;
            }
            width += metrics.horizontalAdvance(c);
        }
        return TextSize{width, metrics.height()};
    };
}

void SheetPaintCache::Build(const Sheet& sheet, int32_t marginX, int32_t marginY,
                            const QFont& font) {
    m_font = font;
    m_layout.Build(sheet, marginX, marginY, MeasureWith(font));
    m_captions.clear();
    m_captions.resize(sheet.boxes.size());
    m_captionTried.assign(sheet.boxes.size(), false);
}

const QStaticText* SheetPaintCache::Caption(int index, const std::u16string& text) {
    if (index < 0 || static_cast<size_t>(index) >= m_captions.size()) {
        return nullptr;
    }
    const size_t at = static_cast<size_t>(index);
    if (!m_captionTried[at]) {
        m_captionTried[at] = true;
        if (!HasLineBreak(text)) {
            auto laidOut = std::make_unique<QStaticText>(ToQString(text));
            laidOut->setTextFormat(Qt::PlainText);
            laidOut->prepare(QTransform(), m_font);
            m_captions[at] = std::move(laidOut);
        }
    }
    return m_captions[at].get();
}

void PaintMapPrimitives(QPainter& painter, const std::vector<MapPrimitive>& primitives,
                        const QFont& font, SheetPaintCache* captions) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const MapPrimitive* lastFill = nullptr;
    for (const MapPrimitive& prim : primitives) {
        const MapPrimitive* under = lastFill;
        lastFill = prim.kind == MapPrimitiveKind::Fill ? &prim : nullptr;
        switch (prim.kind) {
        case MapPrimitiveKind::Line:
            DrawLine(painter, prim.rect, ToQt(prim.pen));
            break;
        case MapPrimitiveKind::RoundRect:
            DrawRoundRect(painter, prim.rect, prim.corner, ToQt(prim.pen), ToQt(prim.brush));
            break;
        case MapPrimitiveKind::Rectangle:
            DrawRectangle(painter, prim.rect, ToQt(prim.pen), ToQt(prim.brush));
            break;
        case MapPrimitiveKind::Fill:
            FillSpan(painter, prim.rect.left, prim.rect.top, prim.rect.right, prim.rect.bottom,
                     ToQt(prim.brush));
            break;
        case MapPrimitiveKind::Text:
            DrawText(painter, prim, under, metrics,
                     captions != nullptr && prim.box >= 0 ? captions->Caption(prim.box, prim.text)
                                                          : nullptr);
            break;
        }
    }
    painter.restore();
}

void PaintSheetArea(QPainter& painter, const Sheet& sheet, int32_t mapWidth, int32_t mapHeight,
                    int selectedIndex, const QRect& exposed, SheetPaintCache& cache,
                    std::vector<int>& found, std::vector<MapPrimitive>& scratch) {
    if (exposed.isEmpty()) {
        return;
    }
    // Only what meets the rectangle is drawn, so nothing may land outside it: a box drawn
    // there without the boxes over it would show through them.
    const MapRect area{exposed.left(), exposed.top(), exposed.left() + exposed.width(),
                       exposed.top() + exposed.height()};
    BuildSheetArea(sheet, mapWidth, mapHeight, cache.Layout(), selectedIndex, area, found, scratch);
    painter.save();
    painter.setClipRect(exposed, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    PaintMapPrimitives(painter, scratch, cache.Font(), &cache);
    painter.restore();
}
