#pragma once
// The left panel's body: the reports button and the journal's state under the adapter
// heading, the legend of the map's colours and battery bar, and the counts of each state
// on the sheet on show.
#include "db/locker_model.h"

#include <QWidget>
#include <utility>
#include <vector>

class CLockerDb;
class QFontMetrics;
class QGridLayout;
class QLabel;
class QPushButton;

// `text` in lines that each fit `room` pixels in `metrics`' font; a word that never fits is
// cut at the column's edge. Line feeds in `text` stay.
QString BreakLegendText(const QString& text, const QFontMetrics& metrics, int room);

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
    // The list of the station's keys.
    QLabel* Keys() const { return m_keys; }
    // The labels whose lines the legend breaks, with their whole texts.
    const std::vector<std::pair<QLabel*, QString>>& Texts() const { return m_texts; }

signals:
    void ReportsRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* NewLegendText(const QString& text);
    void BreakTexts();

    const CLockerDb& m_db;
    QPushButton* m_reports = nullptr;
    QLabel* m_journal = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_keys = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<CLegendSwatch*> m_swatches;
    std::vector<std::pair<QLabel*, QString>> m_texts;
};
