#pragma once
// One sheet's page in the tab view: it holds the sheet and makes its map view only when the
// page is first shown (or asked for it), so thousands of sheets cost one plain widget each.
#include "db/locker_model.h"

#include <QWidget>

class CBitmapView;
class CLockerDb;

class CSheetPage : public QWidget {
    Q_OBJECT
public:
    CSheetPage(const CLockerDb& db, const SheetInfo& sheet, int marginX, int marginY,
               QWidget* parent = nullptr);

    const SheetInfo& Sheet() const { return m_sheet; }
    // The sheet's name or order changed; the page keeps showing the same sheet id.
    void SetSheet(const SheetInfo& sheet);
    // The page's map view, made now (scrolled to the origin) if it was not made yet.
    CBitmapView* View();
    // The view if it was made, else null: a page never shown has nothing to update.
    CBitmapView* MadeView() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const CLockerDb& m_db;
    SheetInfo m_sheet;
    int m_marginX;
    int m_marginY;
    CBitmapView* m_view = nullptr;
};
