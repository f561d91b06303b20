#include "map/ui/bitmap_view.h"

#include "db/locker_db.h"
#include "map/map_click.h"
#include "map/map_geometry.h"
#include "map/ui/map_painter.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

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

const ::Sheet* CBitmapView::PreparedSheet() {
    for (const ::Sheet& sheet : m_db.Sheets()) {
        if (sheet.info.id == m_sheet.id) {
            if (!m_cache.Matches(sheet)) {
                m_cache.Build(sheet, m_marginX, m_marginY, m_font);
            }
            return &sheet;
        }
    }
    return nullptr;
}

void CBitmapView::SetupMapPage() {
    PreparedSheet();
    const TextSize size = PageSize(m_db.MapWidth(), m_db.MapHeight(), m_marginX, m_marginY);
    m_scrollSize = QSize(size.width, size.height);
    UpdateScrollBars();
    SetScrollOffset(QPoint(0, 0));
    viewport()->update();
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
    viewport()->update();
    event->accept();
}

void CBitmapView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void CBitmapView::scrollContentsBy(int, int) {
    viewport()->update();
}
