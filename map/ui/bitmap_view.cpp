#include "map/ui/bitmap_view.h"

#include "db/locker_db.h"
#include "map/map_click.h"
#include "map/map_geometry.h"
#include "map/ui/map_painter.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int kMarkPen = 4; // the found locker's frame
constexpr int kMarkGap = 3;
} // namespace

CBitmapView::CBitmapView(const CLockerDb& db, const SheetInfo& sheet, int marginX, int marginY,
                         QWidget* parent)
    : QAbstractScrollArea(parent), m_db(db), m_sheet(sheet), m_marginX(marginX), m_marginY(marginY),
      m_font(MapFont()) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::ArrowCursor);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
}

const ::Sheet* CBitmapView::ModelSheet() const {
    for (const ::Sheet& sheet : m_db.Sheets()) {
        if (sheet.info.id == m_sheet.id) {
            return &sheet;
        }
    }
    return nullptr;
}

const ::Sheet* CBitmapView::PreparedSheet() {
    const ::Sheet* sheet = ModelSheet();
    if (sheet && !m_cache.Matches(*sheet)) {
        m_cache.Build(*sheet, m_marginX, m_marginY, m_font);
    }
    return sheet;
}

void CBitmapView::SetupMapPage() {
    // The boxes are placed and their captions measured when the page is first painted: a
    // station with many sheets must not measure every sheet before its window shows.
    const TextSize size = PageSize(m_db.MapWidth(), m_db.MapHeight(), m_marginX, m_marginY);
    m_scrollSize = QSize(size.width, size.height);
    UpdateScrollBars();
    SetScrollOffset(QPoint(0, 0));
    viewport()->update();
}

void CBitmapView::MapSizeChanged() {
    const QPoint offset = ScrollOffset();
    const TextSize size = PageSize(m_db.MapWidth(), m_db.MapHeight(), m_marginX, m_marginY);
    m_scrollSize = QSize(size.width, size.height);
    UpdateScrollBars();
    SetScrollOffset(offset); // held to the new range by the scroll bars
    viewport()->update();
}

void CBitmapView::BoxesChanged(bool layout, const std::vector<int>& boxes) {
    if (layout) {
        // The storage may even sit where the old one did: the cache must not trust it.
        m_cache = SheetPaintCache{};
        m_selectedIndex = IndexOfNumber(m_selectedNumber, m_selectedIndex);
        if (m_selectedIndex < 0)
            m_selectedNumber = kNoBox;
        m_markedIndex = IndexOfNumber(m_markedNumber, m_markedIndex);
        if (m_markedIndex < 0)
            m_markedNumber = kNoBox;
        viewport()->update();
        return;
    }
    // The boxes kept their places: what they are numbered now is what is followed next.
    if (m_selectedIndex >= 0)
        m_selectedNumber = NumberAt(m_selectedIndex);
    if (m_markedIndex >= 0)
        m_markedNumber = NumberAt(m_markedIndex);
    RepaintBoxes(boxes, false);
}

int64_t CBitmapView::NumberAt(int index) const {
    const ::Sheet* sheet = ModelSheet();
    if (!sheet || index < 0 || static_cast<size_t>(index) >= sheet->boxes.size())
        return kNoBox;
    return sheet->boxes[static_cast<size_t>(index)].N;
}

int CBitmapView::IndexOfNumber(int64_t number, int index) const {
    const ::Sheet* sheet = ModelSheet();
    if (!sheet || number == kNoBox)
        return -1;
    if (NumberAt(index) == number)
        return index;
    for (size_t i = 0; i < sheet->boxes.size(); ++i)
        if (sheet->boxes[i].N == number)
            return static_cast<int>(i);
    return -1;
}

void CBitmapView::RepaintBoxesNow(const std::vector<int>& boxes) {
    RepaintBoxes(boxes, true);
}

// Each box repaints what it can draw, no more. A page not on show paints afresh when shown.
void CBitmapView::RepaintBoxes(const std::vector<int>& boxes, bool now) {
    if (!isVisible())
        return;
    const ::Sheet* sheet = PreparedSheet();
    if (!sheet)
        return;
    const QPoint offset = ScrollOffset();
    const std::vector<BoxPlace>& places = m_cache.Layout().Places();
    QRegion region;
    for (int index : boxes) {
        if (index < 0 || static_cast<size_t>(index) >= places.size())
            continue;
        const MapRect& e = places[static_cast<size_t>(index)].extent;
        region +=
            QRect(e.left - offset.x(), e.top - offset.y(), e.right - e.left, e.bottom - e.top);
    }
    if (region.isEmpty())
        return;
    if (now)
        viewport()->repaint(region);
    else
        viewport()->update(region);
}

QPoint CBitmapView::ScrollOffset() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CBitmapView::SetScrollOffset(QPoint offset) {
    horizontalScrollBar()->setValue(offset.x());
    verticalScrollBar()->setValue(offset.y());
}

void CBitmapView::UpdateScrollBars() {
    const QSize view = viewport()->size();
    // Line steps of a hundredth of the scrollable size, pages of the visible part.
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, m_scrollSize.width() - view.width()));
    h->setPageStep(std::max(1, view.width()));
    h->setSingleStep(std::max(1, m_scrollSize.width() / 100));
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, std::max(0, m_scrollSize.height() - view.height()));
    v->setPageStep(std::max(1, view.height()));
    v->setSingleStep(std::max(1, m_scrollSize.height() / 100));
}

void CBitmapView::paintEvent(QPaintEvent* event) {
    ++m_paints;
    QPainter painter(viewport());
    const QPoint offset = ScrollOffset();
    painter.translate(-offset.x(), -offset.y());
    const ::Sheet* sheet = PreparedSheet();
    const ::Sheet none;
    PaintSheetArea(painter, sheet ? *sheet : none, m_db.MapWidth(), m_db.MapHeight(),
                   m_selectedIndex, event->rect().translated(offset), m_cache, m_found, m_scratch);
    if (m_markedIndex >= 0) {
        // A found locker: a wide blue frame around it, outside its own outline.
        const QRect r = BoxRect(m_markedIndex).translated(offset);
        painter.setPen(QPen(QColor(0, 90, 255), kMarkPen));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(-kMarkGap, -kMarkGap, kMarkGap, kMarkGap));
    }
}

int CBitmapView::BoxIndexAt(QPoint client) const {
    const QPoint offset = ScrollOffset();
    const MapPoint point =
        ClickToMapPoint(client.x(), client.y(), offset.x(), offset.y(), m_marginX, m_marginY);
    const ::Sheet* sheet = ModelSheet();
    return sheet ? SelectBoxAt(*sheet, point) : -1;
}

QRect CBitmapView::BoxRect(int index) const {
    ::Box box;
    if (!m_db.BoxAt(m_sheet.id, index, box))
        return {};
    const QPoint offset = ScrollOffset();
    return QRect(
        QPoint(box.left + m_marginX - offset.x(), box.top + m_marginY - offset.y()),
        QPoint(box.right + m_marginX - offset.x() - 1, box.bottom + m_marginY - offset.y() - 1));
}

void CBitmapView::ShowBox(int index, int ms) {
    ::Box box;
    if (!m_db.BoxAt(m_sheet.id, index, box))
        return;
    // Centre the box when it is not wholly in view.
    const QRect page(box.left + m_marginX, box.top + m_marginY, box.right - box.left,
                     box.bottom - box.top);
    const QRect visible(ScrollOffset(), viewport()->size());
    if (!visible.contains(page.adjusted(-kMarkGap - kMarkPen, -kMarkGap - kMarkPen,
                                        kMarkGap + kMarkPen, kMarkGap + kMarkPen)))
        SetScrollOffset(page.center() - QPoint(viewport()->width() / 2, viewport()->height() / 2));
    m_markedIndex = index;
    m_markedNumber = box.N;
    if (!m_markTimer) {
        m_markTimer = new QTimer(this);
        m_markTimer->setSingleShot(true);
        connect(m_markTimer, &QTimer::timeout, this, [this] {
            m_markedIndex = -1;
            m_markedNumber = kNoBox;
            viewport()->update();
        });
    }
    m_markTimer->start(ms);
    viewport()->update();
}

void CBitmapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint client = event->position().toPoint();
    const QPoint offset = ScrollOffset();
    const MapPoint point =
        ClickToMapPoint(client.x(), client.y(), offset.x(), offset.y(), m_marginX, m_marginY);
    const ::Sheet* sheet = PreparedSheet();
    m_selectedIndex = sheet ? SelectBoxAt(*sheet, point) : -1;
    m_selectedNumber = NumberAt(m_selectedIndex);
    viewport()->update();
    event->accept();
}

void CBitmapView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// What was in view moves with the scroll; only the strip it uncovers is painted.
void CBitmapView::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
}
