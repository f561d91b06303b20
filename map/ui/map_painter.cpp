#include "map/ui/map_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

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

// The outline covers left..right-1 like the rectangle's, its corners cut along a quarter
// ellipse of corner x corner pixels; the inside follows the same curve.
void DrawRoundRect(QPainter& p, const MapRect& r, int32_t corner, const QColor& pen,
                   const QColor& brush) {
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    if (w < 1 || h < 1) {
        return;
    }
    const int32_t radius = std::min({corner / 2, w / 2, h / 2});
    if (radius < 2) {
        DrawRectangle(p, r, pen, brush);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(pen, 0));
    p.setBrush(brush);
    p.drawRoundedRect(QRect(r.left, r.top, w - 1, h - 1), radius, radius);
    p.restore();
}

void DrawText(QPainter& p, const MapPrimitive& t, const QFontMetrics& metrics) {
    if (t.text.empty()) {
        return;
    }
    FillSpan(p, t.rect.left, t.rect.top, t.rect.right, t.rect.bottom, ToQt(t.brush));
    p.setPen(ToQt(t.pen));
    p.drawText(QPoint(t.rect.left, t.rect.top + metrics.ascent()), ToQString(t.text));
}

} // namespace

QFont MapFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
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
        const QString s = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
        return TextSize{metrics.horizontalAdvance(s), metrics.height()};
    };
}

void PaintMapPrimitives(QPainter& painter, const std::vector<MapPrimitive>& primitives,
                        const QFont& font) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    for (const MapPrimitive& prim : primitives) {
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
            DrawText(painter, prim, metrics);
            break;
        }
    }
    painter.restore();
}

void PaintSheet(QPainter& painter, const CLockerDb& db, int32_t sheetId, int marginX, int marginY,
                int selectedIndex, const QFont& font, std::vector<MapPrimitive>& scratch) {
    BuildSheetDrawing(db, sheetId, marginX, marginY, selectedIndex, MeasureWith(font), scratch);
    PaintMapPrimitives(painter, scratch, font);
}
