#include "map/ui/sheet_pages.h"

#include "common/text.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/sheet_page.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHoverEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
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

namespace {

// Pages added at once at start-up: more than a tab bar shows, few enough to cost little.
constexpr size_t kPagesAtOnce = 100;
// The longest a turn of the event loop spends adding the pages after those.
constexpr qint64 kChunkNs = 4'000'000;

// Adds pages for `sheets[begin, end)` after the pages there are, stopping early once
// `budgetNs` have gone by (0: no limit); returns the end of what was added. With `showLast`
// the tabs are shown once `end` is reached, else they stay hidden: showing tabs measures every
// title, which is done once when the last page is in.
size_t AddPagesHeld(QTabWidget* tabs, const CLockerDb& db, const std::vector<SheetInfo>& sheets,
                    size_t begin, size_t end, int marginX, int marginY, qint64 budgetNs,
                    bool showLast) {
    QElapsedTimer spent;
    spent.start();
    BarHeldBack held(tabs);
    QTabBar* bar = tabs->tabBar();
    const int first = bar->count();
    // A tab bar lays out all its tabs and looks for the tab under the pointer at each tab
    // added: the new tabs wait hidden, which the layout skips, and the pointer is told to be
    // over the first tab, where the look ends at once.
    bool hovered = false;
    const auto hover = [bar, &hovered] {
        QHoverEvent over(QEvent::HoverMove, QPointF(0, 0), QPointF(0, 0), QPointF(-1, -1));
        QCoreApplication::sendEvent(bar, &over);
        hovered = true;
    };
    if (first > 0)
        hover();
    size_t i = begin;
    for (; i < end && (budgetNs == 0 || i == begin || spent.nsecsElapsed() < budgetNs); ++i) {
        InsertPage(tabs, -1, new CSheetPage(db, sheets[i], marginX, marginY, tabs), sheets[i]);
        const int added = bar->count() - 1;
        if (!hovered)
            hover();
        else
            bar->setTabVisible(added, false);
    }
    if (showLast && i == end)
        for (int t = 1; t < bar->count(); ++t)
            bar->setTabVisible(t, true);
    if (hovered) {
        QHoverEvent left(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(0, 0));
        QCoreApplication::sendEvent(bar, &left);
    }
    return i;
}

} // namespace

void CSheetTabs::QueuePages(const CLockerDb& db, std::vector<SheetInfo> sheets, int marginX,
                            int marginY) {
    if (m_next >= m_queued.size()) {
        m_queued.clear();
        m_next = 0;
    }
    m_db = &db;
    m_marginX = marginX;
    m_marginY = marginY;
    m_queued.insert(m_queued.end(), sheets.begin(), sheets.end());
    if (!m_chunkPosted && m_next < m_queued.size()) {
        m_chunkPosted = true;
        QTimer::singleShot(0, this, &CSheetTabs::AddQueuedChunk);
    }
}

void CSheetTabs::AddQueuedChunk() {
    m_chunkPosted = false;
    if (m_next >= m_queued.size())
        return;
    m_next = AddPagesHeld(this, *m_db, m_queued, m_next, m_queued.size(), m_marginX, m_marginY,
                          kChunkNs, true);
    if (m_next < m_queued.size()) {
        m_chunkPosted = true;
        QTimer::singleShot(0, this, &CSheetTabs::AddQueuedChunk);
    } else {
        m_queued = {};
        m_next = 0;
    }
}

void CSheetTabs::FinishPages() {
    if (m_next < m_queued.size())
        AddPagesHeld(this, *m_db, m_queued, m_next, m_queued.size(), m_marginX, m_marginY, 0, true);
    m_queued = {};
    m_next = 0;
}

void FinishSheetPages(QTabWidget* tabs) {
    if (auto* own = qobject_cast<CSheetTabs*>(tabs))
        own->FinishPages();
}

void AddSheetPages(QTabWidget* tabs, const CLockerDb& db, const std::vector<SheetInfo>& sheets,
                   int marginX, int marginY) {
    if (tabs == nullptr)
        return;
    FinishSheetPages(tabs);
    tabs->setMovable(true);
    auto* own = qobject_cast<CSheetTabs*>(tabs);
    const size_t now = own ? std::min(sheets.size(), kPagesAtOnce) : sheets.size();
    AddPagesHeld(tabs, db, sheets, 0, now, marginX, marginY, 0, true);
    if (now < sheets.size())
        own->QueuePages(db, std::vector<SheetInfo>(sheets.begin() + now, sheets.end()), marginX,
                        marginY);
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
        // The pages still on their way are added first, so each sheet is met by one page.
        FinishSheetPages(tabs);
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
