#include "map/ui/sheet_pages.h"

#include "common/text.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/sheet_page.h"

#include <QCoreApplication>
#include <QHoverEvent>
#include <QTabBar>
#include <QTabWidget>
#include <unordered_map>

namespace {

// The widest a tab's title is drawn; a longer sheet name ends in "…" and its tab's tooltip
// gives it whole.
constexpr int kTabTitleWidth = 240;

QString SheetName(const SheetInfo& sheet) {
    return QString::fromUtf16(sheet.name, static_cast<qsizetype>(TextLength(sheet.name)));
}

// A sheet's tab: its text is the name as written ('&' doubled, or the tab bar would take it
// for a shortcut mark and hide it), cut to the title width with "…"; only a cut title has a
// tooltip, which gives the whole name.
struct TabTitle {
    QString text, tip;
    TabTitle(const QTabWidget* tabs, const SheetInfo& sheet) {
        const QString name = SheetName(sheet);
        text = tabs->tabBar()->fontMetrics().elidedText(name, Qt::ElideRight, kTabTitleWidth);
        if (text != name)
            tip = name;
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    }
};

// Adds the page for `sheet` at `index` with its title.
void InsertPage(QTabWidget* tabs, int index, QWidget* page, const SheetInfo& sheet) {
    const TabTitle title(tabs, sheet);
    index = tabs->insertTab(index, page, title.text);
    if (!title.tip.isEmpty())
        tabs->setTabToolTip(index, title.tip);
}

// Titles tab `index` after its renamed sheet.
void Retitle(QTabWidget* tabs, int index, const SheetInfo& sheet) {
    const TabTitle title(tabs, sheet);
    if (tabs->tabText(index) != title.text)
        tabs->setTabText(index, title.text);
    if (tabs->tabToolTip(index) != title.tip)
        tabs->setTabToolTip(index, title.tip);
}

} // namespace

CBitmapView* PageView(QTabWidget* tabs, int index) {
    auto* page = tabs ? qobject_cast<CSheetPage*>(tabs->widget(index)) : nullptr;
    return page ? page->View() : nullptr;
}

CBitmapView* ShownView(QTabWidget* tabs) {
    return tabs ? PageView(tabs, tabs->currentIndex()) : nullptr;
}

int32_t PageSheetId(const QTabWidget* tabs, int index) {
    auto* page = tabs ? qobject_cast<const CSheetPage*>(tabs->widget(index)) : nullptr;
    return page ? page->Sheet().id : -1;
}

void AddSheetPage(QTabWidget* tabs, const CLockerDb& db, const SheetInfo& sheet, int marginX,
                  int marginY) {
    if (tabs == nullptr) {
        return;
    }
    tabs->setMovable(true);
    InsertPage(tabs, -1, new CSheetPage(db, sheet, marginX, marginY, tabs), sheet);
    tabs->setCurrentIndex(0);
    if (CBitmapView* first = PageView(tabs, 0))
        first->viewport()->update();
}

namespace {

class CSheetTabBar : public QTabBar {
public:
    explicit CSheetTabBar(QWidget* parent) : QTabBar(parent) {}
    void Hold(bool hold) {
        m_hold = hold;
        if (!hold)
            setIconSize(iconSize()); // marks the layout stale: measured once, when needed
    }

protected:
    QSize tabSizeHint(int index) const override {
        return m_hold ? QSize(1, 1) : QTabBar::tabSizeHint(index);
    }
    QSize minimumTabSizeHint(int index) const override {
        return m_hold ? QSize(1, 1) : QTabBar::minimumTabSizeHint(index);
    }

private:
    bool m_hold = false;
};

} // namespace

CSheetTabs::CSheetTabs(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new CSheetTabBar(this));
}

void CSheetTabs::HoldTabSizes(bool hold) {
    static_cast<CSheetTabBar*>(tabBar())->Hold(hold);
}

namespace {
// Hides the tab bar while pages come, go or move: a hidden bar puts off laying out its tabs
// (measuring every title) until it is shown, where a shown one does it at every change.
class BarHeldBack {
public:
    explicit BarHeldBack(QTabWidget* tabs)
        : m_bar(tabs->tabBar()), m_tabs(qobject_cast<CSheetTabs*>(tabs)),
          m_shown(!m_bar->isHidden()) {
        if (m_tabs)
            m_tabs->HoldTabSizes(true);
        if (m_shown)
            m_bar->hide();
    }
    ~BarHeldBack() {
        if (m_tabs)
            m_tabs->HoldTabSizes(false);
        if (m_shown)
            m_bar->show();
    }
    BarHeldBack(const BarHeldBack&) = delete;
    BarHeldBack& operator=(const BarHeldBack&) = delete;

private:
    QTabBar* m_bar;
    CSheetTabs* m_tabs;
    bool m_shown;
};
} // namespace

void AddSheetPages(QTabWidget* tabs, const CLockerDb& db, const std::vector<SheetInfo>& sheets,
                   int marginX, int marginY) {
    if (tabs == nullptr)
        return;
    {
        BarHeldBack held(tabs);
        tabs->setMovable(true);
        QTabBar* bar = tabs->tabBar();
        const bool hovered = bar->count() == 0;
        for (const SheetInfo& sheet : sheets) {
            InsertPage(tabs, -1, new CSheetPage(db, sheet, marginX, marginY, tabs), sheet);
            // A tab bar lays out all its tabs and looks for the tab under the pointer at each
            // tab added: the tabs after the first wait hidden, which the layout skips, and
            // the pointer is told to be over the first one, where the look ends at once.
            const int added = bar->count() - 1;
            if (hovered && added == 0) {
                QHoverEvent over(QEvent::HoverMove, QPointF(0, 0), QPointF(0, 0), QPointF(-1, -1));
                QCoreApplication::sendEvent(bar, &over);
            } else if (hovered) {
                bar->setTabVisible(added, false);
            }
        }
        if (hovered && bar->count() > 0) {
            for (int i = 1; i < bar->count(); ++i)
                bar->setTabVisible(i, true);
            QHoverEvent left(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(0, 0));
            QCoreApplication::sendEvent(bar, &left);
        }
    }
    if (tabs->count() > 0) {
        tabs->setCurrentIndex(0);
        PageView(tabs, 0)->viewport()->update();
    }
}

void RefreshActivePage(QTabWidget* tabs) {
    if (tabs == nullptr || tabs->currentIndex() < 0) {
        return;
    }
    if (CBitmapView* view = ShownView(tabs))
        view->viewport()->update();
}

std::vector<QWidget*> FollowSheetPages(QTabWidget* tabs, const CLockerDb& db,
                                       const PictureChange& change, int marginX, int marginY) {
    std::vector<QWidget*> added;
    if (tabs == nullptr)
        return added;
    if (change.pages) {
        BarHeldBack held(tabs);
        QWidget* shown = tabs->currentWidget();
        // The pages there are, by sheet id in tab order; each serves one sheet of the list.
        std::unordered_map<int32_t, std::vector<CSheetPage*>> byId;
        for (int i = tabs->count() - 1; i >= 0; --i)
            if (auto* page = qobject_cast<CSheetPage*>(tabs->widget(i)))
                byId[page->Sheet().id].push_back(page);
        std::vector<SheetInfo> sheets;
        db.ListSheets(sheets);
        std::vector<CSheetPage*> pages;
        pages.reserve(sheets.size());
        for (const SheetInfo& sheet : sheets) {
            auto it = byId.find(sheet.id);
            CSheetPage* page = nullptr;
            if (it != byId.end() && !it->second.empty()) {
                page = it->second.back();
                it->second.pop_back();
            }
            pages.push_back(page);
        }
        for (auto& [id, gone] : byId)
            for (CSheetPage* page : gone) {
                tabs->removeTab(tabs->indexOf(page));
                page->deleteLater();
            }
        for (size_t i = 0; i < sheets.size(); ++i) {
            const int at = static_cast<int>(i);
            CSheetPage* page = pages[i];
            if (page == nullptr) {
                page = new CSheetPage(db, sheets[i], marginX, marginY, tabs);
                InsertPage(tabs, at, page, sheets[i]);
                added.push_back(page);
                continue;
            }
            page->SetSheet(sheets[i]);
            const int from = tabs->indexOf(page);
            if (from != at)
                tabs->tabBar()->moveTab(from, at);
            Retitle(tabs, at, sheets[i]);
        }
        if (shown != nullptr && tabs->indexOf(shown) >= 0)
            tabs->setCurrentWidget(shown);
    }
    for (int i = 0; i < tabs->count(); ++i) {
        // A page never shown has no view yet: it is made from the model as it is then.
        auto* page = qobject_cast<CSheetPage*>(tabs->widget(i));
        CBitmapView* view = page ? page->MadeView() : nullptr;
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
