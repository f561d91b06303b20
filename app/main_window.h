#pragma once
// The main window: the logo and the left panel in the left column, the top bar and the map
// pages in the right one; the hub that runs the adapter search, starts and stops the link,
// and handles every command the core posts to it.
#include "db/key_table_reader.h"
#include "db/locker_db.h"
#include "db/locker_writer.h"
#include "link/ui/posted_command.h"

#include <QMainWindow>
#include <QString>

class CPort;
class CDlgTop;
class CLeftPanelDlg;
class CLogoView;
class CMonitorDlg;
class CCardDialogHost;
class CDeskTools;
class QTabWidget;

class CMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultLogoWidth = 240;
    static constexpr int kDefaultLogoHeight = 180;
    static constexpr int kTopBarHeight = 50;
    // The widest the left column gets: the map keeps half of an 800-pixel window.
    static constexpr int kMaxLeftColumn = 400;

    explicit CMainWindow(CPort& port);
    ~CMainWindow() override;

    // The creation steps: panes, the locker data, the pages, the logo, the first search.
    // A failed load still gives a window, which closes itself at once.
    bool Create();
    // The command table: one handler per id; the id alone decides.
    void OnCommand(int id);
    // 0, or -1 when the database is missing or cannot be opened or loaded.
    int LoadLockerData();

    CommandTarget& Target() { return m_target; }
    CLockerDb& Database() { return m_db; }
    CLockerWriter& Writer() { return m_writer; }
    CDlgTop* TopBar() const { return m_top; }
    CLeftPanelDlg* LeftPanel() const { return m_left; }
    CLogoView* LogoView() const { return m_logo; }
    QTabWidget* Tabs() const { return m_tabs; }
    CMonitorDlg* Monitor() const { return m_monitor; }
    CCardDialogHost* CardDialogs() const { return m_cards; }
    CDeskTools* Desk() const { return m_desk; }
    QWidget* LeftColumn() const { return m_leftColumn; }
    bool Monitoring() const { return m_monitoring; }
    bool Loaded() const { return m_loaded; }

signals:
    void Closed();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnAdapterSearch();
    void OnAbout();
    void OnMonitorOn();
    void OnMonitorOff();
    void OnToggleMonitor();
    void OnPollFailure();
    void OnLoadLockerData();
    void OnCardChanged();
    void OnRefreshPage();
    void OnLinkFailure();
    void SwitchPage(int step);
    void SizeLeftColumn(int logoWidth, int logoHeight);
    void FinishWrites();
    // The owner of a dialog run from a command.
    QWidget* DialogOwner();

    struct CommandEntry {
        int id;
        void (CMainWindow::*handler)();
    };
    static const CommandEntry kCommands[];

    CPort& m_port;
    PostingTarget m_target;
    CLockerDb m_db;
    // The write-back and the polling thread's key reads, each on a connection of its own.
    CLockerWriter m_writer;
    CKeyTableReader m_keys;
    QWidget* m_leftColumn = nullptr;
    CLeftPanelDlg* m_left = nullptr;
    CDlgTop* m_top = nullptr;
    QTabWidget* m_tabs = nullptr;
    CLogoView* m_logo = nullptr;
    CMonitorDlg* m_monitor = nullptr;
    CCardDialogHost* m_cards = nullptr;
    CDeskTools* m_desk = nullptr; // the journal, the reports, the legend, the find field
    bool m_monitoring = false;
    bool m_loaded = false;
    bool m_closing = false;
    bool m_searching = false; // a search dialog runs: a second one would share the link
    bool m_aboutOpen = false;
    QString m_creationTitle;
    QString m_titlePath;
};

// Creates and shows the main window and runs the message loop; the loop's exit code.
int RunMainWindow(CPort& port);
