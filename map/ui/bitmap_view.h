#pragma once
// The locker map of one sheet: the framed grid with every box of the sheet, scrollable when
// the window is smaller than the drawing; a left click selects the box under the pointer.
#include "db/locker_model.h"
#include "map/map_primitives.h"
#include "map/ui/map_painter.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <cstdint>
#include <vector>

class CLockerDb;
class QTimer;

class CBitmapView : public QAbstractScrollArea {
    Q_OBJECT
public:
    CBitmapView(const CLockerDb& db, const SheetInfo& sheet, int marginX, int marginY,
                QWidget* parent = nullptr);

    // Scrolls back to the origin, sizes the scrollable area from the map size and repaints.
    void SetupMapPage();

    // The file changed while the station runs. The sheet's name or order: the page keeps
    // showing the same sheet id. The map size: the scrollable size follows, the scroll
    // position stays where it can. The sheet's boxes: only those repaint, or the whole page
    // when boxes came, went, moved or were renamed (laid out again when next painted).
    void SetSheet(const SheetInfo& sheet) { m_sheet = sheet; }
    void MapSizeChanged();
    void BoxesChanged(bool layout, const std::vector<int>& boxes);
    // Repaints what the boxes draw at once, not at the next paint: a saved write's colour
    // shows before a dialog opening over the map paints.
    void RepaintBoxesNow(const std::vector<int>& boxes);

    const SheetInfo& Sheet() const { return m_sheet; }
    const CLockerDb& Database() const { return m_db; }
    int SelectedIndex() const { return m_selectedIndex; }
    QSize ScrollSize() const { return m_scrollSize; }
    QPoint ScrollOffset() const;
    void SetScrollOffset(QPoint offset);
    // Paints done so far: lets a caller see which page a refresh reached.
    int PaintCount() const { return m_paints; }

    // The index of the box under a point of the viewport, -1 for none.
    int BoxIndexAt(QPoint client) const;
    // A box's rectangle in viewport coordinates as it is scrolled now.
    QRect BoxRect(int index) const;
    // Scrolls box `index` into view and marks it with a frame for `ms` milliseconds.
    void ShowBox(int index, int ms);
    int MarkedIndex() const { return m_markedIndex; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    void RepaintBoxes(const std::vector<int>& boxes, bool now);
    // This page's sheet in the model; null when the model no longer has it.
    const ::Sheet* ModelSheet() const;
    // The same, with its paint cache made for it.
    const ::Sheet* PreparedSheet();
    // The number of box `index` of this sheet now; kNoBox when there is none.
    int64_t NumberAt(int index) const;
    // Where the box numbered `number` stands after the sheet's boxes changed: at `index` still
    // when that box has the number, else the first box with it; -1 when the sheet has none.
    int IndexOfNumber(int64_t number, int index) const;

    const CLockerDb& m_db;
    SheetInfo m_sheet;
    int m_marginX;
    int m_marginY;
    QFont m_font;
    // The selection and the found locker's frame follow the locker, not the place in the
    // sheet's list: boxes before it may come and go while the file is followed.
    static constexpr int64_t kNoBox = INT64_MIN;
    int m_selectedIndex = -1;
    int64_t m_selectedNumber = kNoBox;
    QSize m_scrollSize;
    int m_paints = 0;
    int m_markedIndex = -1;
    int64_t m_markedNumber = kNoBox;
    QTimer* m_markTimer = nullptr;
    // Box places and captions are made once per load; box states are read on every paint.
    SheetPaintCache m_cache;
    std::vector<int> m_found;            // storage only
    std::vector<MapPrimitive> m_scratch; // storage only
};
