#pragma once
// One map page per sheet in the main window's tab view, and the refresh of the page on show.
// Each page is a CSheetPage, which makes its map view when it is first shown.
#include "db/locker_db.h"

#include <vector>

#include <QTabWidget>

class CBitmapView;
class QWidget;

// The tab view of the map pages. Its tab bar can put off measuring its titles while pages
// come in bulk: a tab bar lays out every tab again at each page added, which with thousands
// of sheets made the start quadratic.
class CSheetTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit CSheetTabs(QWidget* parent = nullptr);
    // While held, tabs take a fixed size; let go, they are measured once when next laid out.
    void HoldTabSizes(bool hold);
};

// Page `index`'s map view, made now if the page was never shown; null for no such page.
CBitmapView* PageView(QTabWidget* tabs, int index);
// The map view of the page on show, or null.
CBitmapView* ShownView(QTabWidget* tabs);
// The sheet id of page `index`, -1 for no such page.
int32_t PageSheetId(const QTabWidget* tabs, int index);

// Adds a page for `sheet` as the last page (titled with the sheet name), sets it up,
// and makes page 0 the page on show.
void AddSheetPage(QTabWidget* tabs, const CLockerDb& db, const SheetInfo& sheet, int marginX,
                  int marginY);
// Makes the pages follow the model after the file changed (`change` is what the new picture
// changed): sheets added, removed, renamed or reordered become pages added, removed, renamed
// or moved; the page on show stays on show (with its scroll position) while its sheet is
// there. Boxes that changed repaint on their pages. Pages added are returned.
std::vector<QWidget*> FollowSheetPages(QTabWidget* tabs, const CLockerDb& db,
                                       const PictureChange& change, int marginX, int marginY);
// Every sheet's page in one go, in list order, page 0 on show: the tab bar is laid out once
// at the end, not again at every page, so many sheets cost what one page costs each.
void AddSheetPages(QTabWidget* tabs, const CLockerDb& db, const std::vector<SheetInfo>& sheets,
                   int marginX, int marginY);
// Repaints only the page on show; nothing without pages.
void RefreshActivePage(QTabWidget* tabs);
