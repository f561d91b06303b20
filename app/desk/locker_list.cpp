#include "app/desk/locker_list.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

CLockerList::CLockerList(QTreeWidget* list) : QObject(list), m_list(list) {
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &CLockerList::Step);
}

void CLockerList::Show(std::vector<LockerListRow> rows) {
    m_rows = std::move(rows);
    m_at = 0;
    m_busy = true;
    m_timer->start();
}

void CLockerList::Step() {
    QElapsedTimer clock;
    clock.start();
    if (m_at == 0) {
        m_changed.clear();
        // Many new rows are sorted once at the end, not one by one; the few rows a card
        // changes take their places in the sorted list as they change.
        m_sorting = m_rows.size() < static_cast<size_t>(m_items.size()) + 64;
        if (!m_sorting)
            m_list->setSortingEnabled(false);
    }
    QList<QTreeWidgetItem*> added;
    while (m_at < m_rows.size() && clock.elapsed() < kSliceMs) {
        // A few rows between looks at the clock.
        for (int n = 0; n < 64 && m_at < m_rows.size(); ++n, ++m_at) {
            const LockerListRow& row = m_rows[m_at];
            QTreeWidgetItem*& item = m_items[row.key];
            bool changed = false;
            if (!item) {
                item = new QTreeWidgetItem;
                added << item;
                changed = true;
            }
            for (int c = 0; c < row.texts.size(); ++c) {
                if (c == row.numberColumn) {
                    if (item->data(c, Qt::DisplayRole) != QVariant(row.number)) {
                        item->setData(c, Qt::DisplayRole, row.number);
                        changed = true;
                    }
                } else if (item->text(c) != row.texts[c]) {
                    item->setText(c, row.texts[c]);
                    changed = true;
                }
            }
            if (changed)
                m_changed << item;
        }
    }
    if (!added.isEmpty())
        m_list->addTopLevelItems(added);
    if (m_at < m_rows.size()) {
        m_timer->start();
        return;
    }
    // The rows no longer shown: few at a refresh (a locker freed).
    if (m_items.size() > static_cast<qsizetype>(m_rows.size())) {
        QSet<qint64> wanted;
        wanted.reserve(static_cast<qsizetype>(m_rows.size()));
        for (const LockerListRow& row : m_rows)
            wanted.insert(row.key);
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (!wanted.contains(it.key())) {
                delete it.value();
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
    }
    m_count = static_cast<int>(m_rows.size());
    m_rows.clear();
    m_rows.shrink_to_fit();
    if (!m_sorting)
        m_list->setSortingEnabled(true);
    FitColumns(!m_filled || !m_sorting);
    m_filled = m_filled || m_count > 0;
    m_changed.clear();
    m_busy = false;
    emit Shown();
}

void CLockerList::FitColumns(bool all) {
    // The last column stretches to the window's edge.
    const int columns = m_list->columnCount() - 1;
    if (all) {
        for (int c = 0; c < columns; ++c)
            m_list->resizeColumnToContents(c);
        return;
    }
    // What an item's text needs beside its own width: the view's margins around it.
    const int margins =
        2 * (m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1);
    const QFontMetrics metrics(m_list->font());
    for (int c = 0; c < columns; ++c) {
        const int width = m_list->header()->sectionSize(c);
        for (QTreeWidgetItem* item : m_changed)
            if (metrics.horizontalAdvance(item->text(c)) + margins > width) {
                m_list->resizeColumnToContents(c);
                break;
            }
    }
}
