#include "map/ui/sheet_pages.h"

#include "common/text.h"
#include "map/ui/bitmap_view.h"

#include <QTabBar>
#include <QTabWidget>
#include <unordered_map>

void AddSheetPage(QTabWidget* tabs, const CLockerDb& db, const SheetInfo& sheet, int marginX,
                  int marginY) {
    if (tabs == nullptr) {
        return;
    }
    // The view is the page's widget, so the page itself leads the refresh to its view.
    auto* view = new CBitmapView(db, sheet, marginX, marginY, tabs);
    tabs->setMovable(true);
    tabs->addTab(view,
                 QString::fromUtf16(sheet.name, static_cast<qsizetype>(TextLength(sheet.name))));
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

namespace {
QString TabTitle(const SheetInfo& sheet) {
    return QString::fromUtf16(sheet.name, static_cast<qsizetype>(TextLength(sheet.name)));
}
} // namespace

std::vector<QWidget*> FollowSheetPages(QTabWidget* tabs, const CLockerDb& db,
                                       const PictureChange& change, int marginX, int marginY) {
    std::vector<QWidget*> added;
    if (tabs == nullptr)
        return added;
    if (change.pages) {
        QWidget* shown = tabs->currentWidget();
        // The pages there are, by sheet id in tab order; each serves one sheet of the list.
        std::unordered_map<int32_t, std::vector<CBitmapView*>> byId;
        for (int i = tabs->count() - 1; i >= 0; --i)
            if (auto* view = qobject_cast<CBitmapView*>(tabs->widget(i)))
                byId[view->Sheet().id].push_back(view);
        std::vector<SheetInfo> sheets;
        db.ListSheets(sheets);
        std::vector<CBitmapView*> pages;
        pages.reserve(sheets.size());
        for (const SheetInfo& sheet : sheets) {
            auto it = byId.find(sheet.id);
            CBitmapView* view = nullptr;
            if (it != byId.end() && !it->second.empty()) {
                view = it->second.back();
                it->second.pop_back();
            }
            pages.push_back(view);
        }
        for (auto& [id, views] : byId)
            for (CBitmapView* view : views) {
                tabs->removeTab(tabs->indexOf(view));
                view->deleteLater();
            }
        for (size_t i = 0; i < sheets.size(); ++i) {
            const int at = static_cast<int>(i);
            CBitmapView* view = pages[i];
            if (view == nullptr) {
                view = new CBitmapView(db, sheets[i], marginX, marginY, tabs);
                tabs->insertTab(at, view, TabTitle(sheets[i]));
                view->SetupMapPage();
                added.push_back(view);
                continue;
            }
            view->SetSheet(sheets[i]);
            const int from = tabs->indexOf(view);
            if (from != at)
                tabs->tabBar()->moveTab(from, at);
            if (tabs->tabText(at) != TabTitle(sheets[i]))
                tabs->setTabText(at, TabTitle(sheets[i]));
        }
        if (shown != nullptr && tabs->indexOf(shown) >= 0)
            tabs->setCurrentWidget(shown);
    }
    for (int i = 0; i < tabs->count(); ++i) {
        auto* view = qobject_cast<CBitmapView*>(tabs->widget(i));
        if (view == nullptr)
            continue;
        if (change.mapSize)
            view->MapSizeChanged();
        for (const SheetBoxChange& boxes : change.sheets)
            if (boxes.sheetId == view->Sheet().id)
                view->BoxesChanged(boxes.layout, boxes.boxes);
    }
    return added;
}
