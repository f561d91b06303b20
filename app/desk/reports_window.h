#pragma once
// "Журнал и отчёты": the lists a desk works from, beside the map. Non-modal. The occupied
// lockers and the low batteries come from the locker model the map draws (the station reads
// nothing more from the locker file and writes nothing to it); the journal tab pages through
// the desk journal under a filter. Every list exports to CSV and PDF and prints.
#include "app/desk/report_table.h"
#include "journal/journal_reader.h"

#include <QHash>
#include <QWidget>
#include <memory>

class CCheckReader;
class CJournalExport;
class CLockerDb;
class CLockerList;
struct LockerChecks;
class CJournalModel;
class QCheckBox;
class QComboBox;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeWidget;

class CReportsWindow : public QWidget {
    Q_OBJECT
public:
    enum Tab { Occupied = 0, Batteries = 1, Journal = 2 };
    // PDF and print take at most this many journal rows; CSV takes them all.
    static constexpr int kPrintRows = 5000;
    // The size the window asks for; a smaller screen gets all of itself.
    static constexpr QSize kWantedSize{1200, 640};

    CReportsWindow(const CLockerDb& db, std::u16string journalPath, QWidget* parent);
    ~CReportsWindow() override;

    void ShowAndRaise();
    // Brings every list up to date: the journal is read on a thread of its own and the lists
    // change in short slices. ScheduleRefresh does it a moment later, once for many calls.
    void Refresh();
    void ScheduleRefresh();
    // The locker file changed the map (captions, lockers come or gone): the journal's
    // captions are read from the model again at the next refresh, not at every card.
    void MapChanged();
    void ApplyFilter();

    ReportTable Table(Tab tab, int limit = -1);
    bool ExportCsv(Tab tab, const QString& path, QString& error);
    int ExportPdf(Tab tab, const QString& path, QString& error);

    // The lists show what the last refresh asked for (nothing is being read or applied).
    bool ListsReady() const;

    QTabWidget* Tabs() const { return m_tabs; }
    QTreeWidget* OccupiedList() const { return m_occupied; }
    QTreeWidget* BatteryList() const { return m_batteries; }
    QTableView* JournalView() const { return m_journalView; }
    CJournalModel* Model() const { return m_model; }
    // The export under way, for a test to stop; null when none runs.
    CJournalExport* ExportUnderWay() const { return m_export; }
    QLabel* CountLabel() const { return m_count; }
    // The print preview on show, for a test to see and close; null when none is.
    QDialog* PrintPreview() const { return m_preview; }
    QPushButton* PrintButton() const { return m_print; }
    QLabel* JournalState() const { return m_journalState; }
    QLineEdit* LockerFilter() const { return m_lockerFilter; }
    QLabel* LockerNote() const { return m_lockerNote; }
    QCheckBox* FromOn() const { return m_fromOn; }
    QCheckBox* ToOn() const { return m_toOn; }
    QDateEdit* FromDate() const { return m_from; }
    QDateEdit* ToDate() const { return m_to; }
    QComboBox* KindFilter() const { return m_kind; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* BuildJournalTab();
    void ShowChecks(const std::shared_ptr<const LockerChecks>& checks);
    void OpenJournal();
    void UpdateCount();
    void FitJournalColumns();
    // What the journal's filter keeps, in words ("шкафчик 21, с 2026-12-01"); empty: all.
    QString FilterText() const;
    void ExportCurrent(bool pdf);
    void PrintCurrent();
    QString SheetName(int32_t id) const;
    QHash<int, QString> LockerCaptions() const;
    bool m_captionsStale = true; // read at the first refresh, when the window is first shown

    const CLockerDb& m_db;
    std::u16string m_journalPath;
    CCheckReader* m_checks = nullptr; // the last checks shown in the lists
    CLockerList* m_occupiedRows = nullptr;
    CLockerList* m_batteryRows = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTreeWidget* m_occupied = nullptr;
    QTreeWidget* m_batteries = nullptr;
    QTableView* m_journalView = nullptr;
    CJournalModel* m_model = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_journalState = nullptr;
    QLineEdit* m_lockerFilter = nullptr;
    QLabel* m_lockerNote = nullptr; // what the locker filter found nothing for
    QCheckBox* m_fromOn = nullptr;
    QCheckBox* m_toOn = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_kind = nullptr;
    QPushButton* m_print = nullptr;
    QTimer* m_refresh = nullptr;
    CJournalExport* m_export = nullptr;
    QDialog* m_preview = nullptr;
    bool m_placed = false; // shown once on the screen of its owner
};
