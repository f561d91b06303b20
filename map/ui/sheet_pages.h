#pragma once
// One map page per sheet in the main window's tab view, and the refresh of the page on show.
#include "db/locker_db.h"

class QTabWidget;

// Adds a CBitmapView for `sheet` as the last page (titled with the sheet name), sets it up,
// and makes page 0 the page on show.
void AddSheetPage(QTabWidget* tabs, const CLockerDb& db, const SheetInfo& sheet, int marginX,
                  int marginY);
// Repaints only the page on show; nothing without pages.
void RefreshActivePage(QTabWidget* tabs);
