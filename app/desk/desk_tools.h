#pragma once
// The desk's own tools around the map: the journal, the reports window (F2 and a button),
// the legend and the counts in the left panel, the find field (Ctrl+F), the lockers'
// tooltips. The main window tells it what happens; it never writes to the locker database.
#include "cards/card_record.h"

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class CCardDialogHost;
class CDeskJournal;
class CLeftPanelDlg;
class CLockerDb;
class CLockerFind;
class CMapLegend;
class CPort;
class CReportsWindow;
class QTabWidget;
class QWidget;

class CDeskTools : public QObject {
    Q_OBJECT
public:
    CDeskTools(QWidget* mainWindow, const CLockerDb& db, QTabWidget* tabs, CLeftPanelDlg* left,
               CCardDialogHost* cards, const std::u16string& journalPath);
    ~CDeskTools() override;

    void SearchStarted(const std::u16string& detail = {});
    void SearchEnded(bool found, const CPort& port);
    void LinkLost(const QString& reason);
    void CardChanged(const CardRecord& card);
    // A locker was written (the map is redrawn): the lists and the counts follow.
    void LockerChanged();
    // The locker file changed under the station: pages may have come (they get their
    // tooltips), and the lists and counts follow.
    void MapChanged(const std::vector<QWidget*>& addedPages);

    void ShowReports();
    CReportsWindow* Reports() const { return m_reports; }
    CDeskJournal* Journal() const { return m_journal; }
    CMapLegend* Legend() const { return m_legend; }
    CLockerFind* FindField() const { return m_find; }
    // The tooltip text of box `index` of sheet `sheetId`.
    QString BoxTip(int32_t sheetId, int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchPages();
    void ShowCounts();

    QWidget* m_window;
    const CLockerDb& m_db;
    QTabWidget* m_tabs;
    CDeskJournal* m_journal = nullptr;
    CReportsWindow* m_reports = nullptr;
    CMapLegend* m_legend = nullptr;
    CLockerFind* m_find = nullptr;
};
