#pragma once
// One list of lockers in the reports window (the occupied ones, the low batteries), brought
// up to date from the rows it should show: only rows that differ are touched, and the work is
// done in slices short enough that the window never stops answering, however many lockers.
// The columns are as wide as their content: measured over the rows when the list fills, and
// after that widened only for a changed text that does not fit, never measured again at
// each card.
#include <QHash>
#include <QObject>
#include <QStringList>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QTimer;

struct LockerListRow {
    qint64 key = 0;        // the locker's place: its sheet and its index there
    QStringList texts;     // one per column
    int numberColumn = -1; // a column shown as a number, so it sorts as one
    int number = 0;
};

class CLockerList : public QObject {
    Q_OBJECT
public:
    // The longest slice of work on the window's thread.
    static constexpr int kSliceMs = 4;

    explicit CLockerList(QTreeWidget* list);
    // The rows to show, in any order; applied from the next turn of the event loop.
    void Show(std::vector<LockerListRow> rows);
    bool Busy() const { return m_busy; }
    int Count() const { return m_count; }

signals:
    void Shown();

private:
    void Step();
    // Widens the columns that `changed` texts no longer fit, or fits them all to the rows.
    void FitColumns(bool all);
    QTreeWidget* m_list;
    QTimer* m_timer;
    QHash<qint64, QTreeWidgetItem*> m_items;
    std::vector<LockerListRow> m_rows;
    size_t m_at = 0;
    bool m_sorting = true;             // sorting was left on for this pass
    bool m_filled = false;             // the columns were fitted to a full list once
    QList<QTreeWidgetItem*> m_changed; // this pass's new or changed rows
    bool m_busy = false;
    int m_count = 0;
};
