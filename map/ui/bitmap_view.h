#pragma once
// The locker map of one sheet: the framed grid with every box of the sheet, scrollable when
// the window is smaller than the drawing; a left click selects the box under the pointer.
#include "db/locker_model.h"
#include "map/map_primitives.h"
#include "map/ui/map_painter.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <vector>

class CLockerDb;

class CBitmapView : public QAbstractScrollArea {
    Q_OBJECT
public:
    CBitmapView(const CLockerDb& db, const SheetInfo& sheet, int marginX, int marginY,
                QWidget* parent = nullptr);

    // Scrolls back to the origin, sizes the scrollable area from the map size and repaints.
    void SetupMapPage();

    const SheetInfo& Sheet() const { return m_sheet; }
    int SelectedIndex() const { return m_selectedIndex; }
    QSize ScrollSize() const { return m_scrollSize; }
    QPoint ScrollOffset() const;
    void SetScrollOffset(QPoint offset);
    // Paints done so far: lets a caller see which page a refresh reached.
    int PaintCount() const { return m_paints; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    // This page's sheet in the model, with its paint cache made for it; null when the model
    // no longer has it.
    const ::Sheet* PreparedSheet();

    const CLockerDb& m_db;
    SheetInfo m_sheet;
    int m_marginX;
    int m_marginY;
    QFont m_font;
    int m_selectedIndex = -1;
    QSize m_scrollSize;
    int m_paints = 0;
    // Box places and captions are made once per load; box states are read on every paint.
    SheetPaintCache m_cache;
    std::vector<int> m_found;            // storage only
    std::vector<MapPrimitive> m_scratch; // storage only
};
