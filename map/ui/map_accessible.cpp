#include "map/ui/map_accessible.h"

#include "db/locker_db.h"
#include "db/locker_words.h"
#include "map/ui/bitmap_view.h"
#include "res/ui/ui_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

namespace {

class CMapPageAccessible;

// One locker of a page. It reads the model afresh on every question, so a locker written
// from a card is spoken in its new state.
class CLockerAccessible : public QAccessibleInterface {
public:
    CLockerAccessible(CBitmapView* view, QAccessibleInterface* page, int index)
        : m_view(view), m_page(page), m_index(index) {}

    bool isValid() const override { return !m_view.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_page ? m_page->window() : nullptr; }
    QAccessibleInterface* parent() const override { return m_page; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        Box box;
        if (t != QAccessible::Name || !m_view ||
            !m_view->Database().BoxAt(m_view->Sheet().id, m_index, box))
            return {};
        return QString::fromStdU16String(LockerSpokenName(box));
    }
    QRect rect() const override {
        if (!m_view)
            return {};
        const QRect r = m_view->BoxRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.selected = m_view && m_view->SelectedIndex() == m_index;
        const QRect r = m_view ? m_view->BoxRect(m_index) : QRect();
        s.invisible = !m_view || !m_view->viewport()->rect().intersects(r);
        return s;
    }

private:
    QPointer<CBitmapView> m_view;
    QAccessibleInterface* m_page;
    int m_index;
};

class CMapPageAccessible : public QAccessibleWidget {
public:
    explicit CMapPageAccessible(CBitmapView* view)
        : QAccessibleWidget(view, QAccessible::List), m_view(view) {}
    ~CMapPageAccessible() override {
        for (QAccessible::Id id : m_children)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return UiText(IDS_MAP_PAGE_NAME).arg(QString::fromUtf16(m_view->Sheet().name));
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return m_view->Database().BoxCount(m_view->Sheet().id); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (m_children.size() < static_cast<size_t>(childCount()))
            m_children.resize(static_cast<size_t>(childCount()), 0);
        QAccessible::Id& id = m_children[static_cast<size_t>(index)];
        if (!id) {
            auto* item =
                new CLockerAccessible(m_view, const_cast<CMapPageAccessible*>(this), index);
            id = QAccessible::registerAccessibleInterface(item);
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i] && QAccessible::accessibleInterface(m_children[i]) == child)
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint client = m_view->viewport()->mapFromGlobal(QPoint(x, y));
        const int index = m_view->BoxIndexAt(client);
        return index >= 0 ? child(index) : nullptr;
    }

private:
    CBitmapView* m_view;
    mutable std::vector<QAccessible::Id> m_children;
};

QAccessibleInterface* MapFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CBitmapView"))
        if (auto* view = qobject_cast<CBitmapView*>(object))
            return new CMapPageAccessible(view);
    return nullptr;
}

} // namespace

void InstallMapAccessibility() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(&MapFactory);
        installed = true;
    }
}
