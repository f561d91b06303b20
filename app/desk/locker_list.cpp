#include "app/desk/locker_list.h"

#include <QElapsedTimer>
#include <QSet>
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
    if (m_at == 0)
        m_list->setSortingEnabled(false); // sorted once at the end, not at every row
    QList<QTreeWidgetItem*> added;
    while (m_at < m_rows.size() && clock.elapsed() < kSliceMs) {
        // A few rows between looks at the clock.
        for (int n = 0; n < 64 && m_at < m_rows.size(); ++n, ++m_at) {
            const LockerListRow& row = m_rows[m_at];
            QTreeWidgetItem*& item = m_items[row.key];
            if (!item) {
                item = new QTreeWidgetItem;
                added << item;
            }
            for (int c = 0; c < row.texts.size(); ++c) {
                if (c == row.numberColumn) {
                    if (item->data(c, Qt::DisplayRole) != QVariant(row.number))
                        item->setData(c, Qt::DisplayRole, row.number);
                } else if (item->text(c) != row.texts[c]) {
                    item->setText(c, row.texts[c]);
                }
            }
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
    m_list->setSortingEnabled(true);
    m_busy = false;
    emit Shown();
}
