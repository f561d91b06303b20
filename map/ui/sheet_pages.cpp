#include "map/ui/sheet_pages.h"

#include "common/text.h"
#include "map/ui/bitmap_view.h"

#include <QTabWidget>

void AddSheetPage(QTabWidget* tabs, const CLockerDb& db, const SheetInfo& sheet, int marginX,
                  int marginY) {
    if (tabs == nullptr) {
        return;
    }
    // The view is the page's widget, so the page itself leads the refresh to its view.
    auto* view = new CBitmapView(db, sheet, marginX, marginY, tabs);
    tabs->setMovable(true);
    tabs->addTab(view,
                 QString::fromUtf16(sheet.name, static_cast<qsizetype>(TextLength(sheet.name)))
                     .replace(QLatin1Char('&'), QStringLiteral("&&"))); // shown as written
    view->SetupMapPage();
    tabs->setCurrentIndex(0);
    if (auto* first = qobject_cast<CBitmapView*>(tabs->widget(0))) {
        first->viewport()->update();
    }
}

void RefreshActivePage(QTabWidget* tabs) {
    if (tabs == nullptr || tabs->currentIndex() < 0) {
        return;
    }
    if (auto* view = qobject_cast<CBitmapView*>(tabs->currentWidget())) {
        view->viewport()->update();
    }
}
