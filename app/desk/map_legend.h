#pragma once
// The left panel's body: the reports button and the journal's state under the adapter
// heading, the legend of the map's colours and battery bar, and the counts of each state
// on the sheet on show.
#include "db/locker_model.h"

#include <QWidget>

class CLockerDb;
class QLabel;
class QPushButton;

// One sample of the map: a locker drawn in the colours of `status` with `text` in it, or
// the battery bar when `battery` is set.
class CLegendSwatch : public QWidget {
public:
    CLegendSwatch(int status, bool battery, QWidget* parent);
    QSize sizeHint() const override { return {44, 22}; }
    int Status() const { return m_status; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_status;
    bool m_battery;
};

class CMapLegend : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStatuses[] = {1, 2, 0, 16, 32};

    CMapLegend(const CLockerDb& db, QWidget* parent);

    // The counts of `sheetId` (none: -1).
    void ShowSheet(int32_t sheetId);
    // A tool of the desk placed under the reports button (the find field).
    void AddTool(QWidget* tool);
    // The journal cannot be used: one line that says so, in red.
    void ShowJournalFailure(const QString& reason);
    // It is written again: the line goes.
    void HideJournalFailure();

    QPushButton* ReportsButton() const { return m_reports; }
    QLabel* JournalLine() const { return m_journal; }
    QLabel* Counts() const { return m_counts; }
    CLegendSwatch* Swatch(int status) const;

signals:
    void ReportsRequested();

private:
    const CLockerDb& m_db;
    QPushButton* m_reports = nullptr;
    QLabel* m_journal = nullptr;
    QLabel* m_counts = nullptr;
    std::vector<CLegendSwatch*> m_swatches;
};
