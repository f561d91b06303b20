#pragma once
// The main window: the logo and the left panel in the left column, the top bar and the map
// pages in the right one; the hub that runs the adapter search, starts and stops the link,
// and handles every command the core posts to it.
#include "common/commands.h"
#include "db/key_table_reader.h"
#include "db/locker_db.h"
#include "db/locker_follower.h"
#include "db/locker_writer.h"
#include "journal/write_outbox.h"
#include "link/ui/posted_command.h"

#include <QMainWindow>
#include <QString>
#include <memory>
#include <vector>

class CPort;
class CDlgTop;
class CLeftPanelDlg;
class CLogoView;
class CMonitorDlg;
class CBusyWaitDlg;
class CCardDialogHost;
class CDeskTools;
class QTabWidget;
class CardWriteRecorder;
class CAdapterSearch;
class SearchTarget;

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

    // The system ends the session or asks the program to end (a signal, the end of the
    // Windows session): the close box's path, without a box that nobody would answer.
    void EndSession(const std::u16string& why);
    // After the loop: the link stopped and the writes finished, if the close did not do it.
    void FinishAtEnd();

    CommandTarget& Target() { return m_target; }
    CLockerDb& Database() { return m_db; }
    CLockerWriter& Writer() { return m_writer; }
    CLockerFollower& Follower() { return m_follower; }
    // The left panel's lines about the locker file: gone or unreadable, and replaced.
    static constexpr const char* kFileTroubleNote = "lockerFileTrouble";
    static constexpr const char* kFileReplacedNote = "lockerFileReplaced";
    // Why the locker writes wait (the file busy, missing, the disk full...), while they do.
    static constexpr const char* kWritesWaitNote = "lockerWritesWait";
    // The left panel's line while the start waits for a file another program holds.
    static constexpr const char* kFileWaitNote = "lockerFileWait";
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
    bool SessionEnding() const { return m_sessionEnding; }
    // The left panel's line of a logo that cannot be shown.
    static constexpr const char* kLogoProblemNote = "logoProblem";

signals:
    void Closed();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnAdapterSearch();
    // Working without the adapter: the search thread watches the ports with no dialog, and
    // starts the link when the adapter answers on a port that appeared or on its old one.
    void StartPortWatch();
    void StopPortWatch();
    void OnPortWatchFound(const QString& port, bool appeared);
    void JournalWatchPass(const QString& port, bool appeared);
    void OnAbout();
    void OnMonitorOn();
    void OnMonitorOff();
    void OnToggleMonitor();
    void OnPollFailure();
    void OnLoadLockerData();
    void OnCardChanged();
    void OnRefreshPage();
    void OnLinkFailure();
    void OnLockerFileChanged();
    void RepaintSavedLocker(int32_t locker);
    void ShowWriteWait(const WriteOutcome& outcome);
    void ReloadLogo();
    // A logo that cannot be shown: traced and said in the left panel; the box follows the
    // first search, over the working window.
    void ReportLogoProblem(const std::u16string& error);
    void SwitchPage(int step);
    void SizeLeftColumn(int logoWidth, int logoHeight);
    void FinishWrites();
    // Waits, with a box, while another program holds the locker or journal file; false when
    // the operator chose to end instead.
    bool WaitForLockerFiles();
    bool OpenJournalFile(std::u16string& error);
    // The load failure's box and trace: text `textId` with the file that failed and why.
    void ReportLoadFailure(int textId, const char16_t* path, const std::u16string& error);
    void OpenOutbox();
    void SettleOutbox(); // once per run, while the locker file is free
    void NameRecoveredWrites();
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
    // The writes shown as asked for but not yet in the file, kept across a crash; and what a
    // crashed run left, settled at this start, to be named once the journal runs.
    CWriteOutbox m_outbox;
    std::unique_ptr<CardWriteRecorder> m_recorder;
    bool m_outboxSettled = false;
    std::vector<RecoveredWrite> m_recovered;
    // Reads the file again whenever another program or desk commits to it.
    CLockerFollower m_follower{&m_target, ID_LOCKER_FILE_CHANGED};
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
    bool m_sessionEnding = false;  // the close comes from the system: no box at the end
    bool m_writesFinished = false; // FinishWrites has run
    bool m_searching = false;      // a search dialog runs: a second one would share the link
    bool m_aboutOpen = false;
    bool m_created = false;             // Create has ended: the start-up's own boxes are over
    QString m_logoBox;                  // the logo's problem, for the box after the first search
    CBusyWaitDlg* m_busyWait = nullptr; // the wait for a busy file at start, while it runs
    // Saved writes whose box was repainted at once: their refresh command repaints no more.
    int m_savedRepainted = 0;
    // Where the adapter last answered in this run: tried again while none is found.
    QString m_lastAdapterPort;
    std::unique_ptr<SearchTarget> m_watchTarget; // declared before the search: outlives it
    std::unique_ptr<CAdapterSearch> m_portWatch; // set while working without the adapter
    QString m_creationTitle;
    QString m_titlePath;
};

// The exit code of a start that failed (the locker data not found or not loaded).
constexpr int kStartFailedExitCode = 1;

// Creates and shows the main window and runs the message loop; the loop's exit code, or
// kStartFailedExitCode.
int RunMainWindow(CPort& port);
// From any thread: a second start asks for the window of the run (and the dialog it runs, if
// any) to come to the front.
void RequestWindowToFront();
// Whether the session's end was told before a window of the run could take it.
bool SessionEndedBeforeWindow();
// From any thread: the session ends (`why` names what ended it). The window of the run, if
// one is open, closes as by its close box, on the user-interface thread.
void RequestSessionEnd(const std::u16string& why);
