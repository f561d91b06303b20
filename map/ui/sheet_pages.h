#pragma once
// One map page per sheet in the main window's tab view, and the refresh of the page on show.
#include "db/locker_db.h"

#include <vector>

class QTabWidget;
class QWidget;

// Adds a CBitmapView for `sheet` as the last page (titled with the sheet name), sets it up,
// and makes page 0 the page on show.
void AddSheetPage(QTabWidget* tabs, const CLockerDb& db, const SheetInfo& sheet, int marginX,
                  int marginY);
// Makes the pages follow the model after the file changed (`change` is what the new picture
// changed): sheets added, removed, renamed or reordered become pages added, removed, renamed
// or moved; the page on show stays on show (with its scroll position) while its sheet is
// there. Boxes that changed repaint on their pages. Pages added are returned.
std::vector<QWidget*> FollowSheetPages(QTabWidget* tabs, const CLockerDb& db,
                                       const PictureChange& change, int marginX, int marginY);
// Repaints only the page on show; nothing without pages.
void RefreshActivePage(QTabWidget* tabs);
