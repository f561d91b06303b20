#include "app/main_window.h"

#include "app/about_dlg.h"
#include "app/busy_wait_dlg.h"
#include "app/db_not_found_dlg.h"
#include "app/desk/desk_journal.h"
#include "app/desk/desk_tools.h"
#include "app/left_panel.h"
#include "app/message_boxes.h"
#include "app/startup/settings.h"
#include "app/startup/startup.h"
#include "app/top_bar.h"
#include "app/window_place.h"
#include "cards/card_poller.h"
#include "cards/ui/card_dialog_host.h"
#include "cards/ui/card_write.h"
#include "common/commands.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/lock_probe.h"
#include "db/sqlite_call.h"
#include "journal/journal_db.h"
#include "link/port.h"
#include "link/search.h"
#include "link/ui/monitor_dlg.h"
#include "link/ui/scanning_dlg.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/logo_view.h"
#include "map/ui/sheet_pages.h"
#include "res/string_ids.h"
#include "res/ui/pictures.h"
#include "res/ui/ui_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <mutex>

namespace {

// The gap between the panes, where the splitter bars would be; the bars cannot be dragged.
constexpr int kPaneGap = 4;

// How long after the load the locker file's follower starts: the window's first paint comes
// first.
constexpr int kFollowAfterMs = 100;

// What SQLite may keep for all the station's connections: the start takes under 5 MB (the
// schemas, a few pages of each file); the journal and the outbox grow all day, and their
// caches would follow them.
constexpr sqlite3_int64 kLibraryMemoryBytes = sqlite3_int64(4) * 1024 * 1024;

QString FromPath(const char16_t* path) {
    return QString::fromUtf16(path);
}

// Each write goes into the outbox before the writer is handed it.
class COutboxRecorder : public CardWriteRecorder {
public:
    explicit COutboxRecorder(CWriteOutbox& outbox) : m_outbox(outbox) {}
    void Recording(LockerWrite& write, const Box&) override {
        if (!m_outbox.Put(write))
            Trace(StringText(IDS_APP_OUTBOX_REFUSED));
    }
    void NotTaken(const LockerWrite& write) override { m_outbox.Forget(write); }

private:
    CWriteOutbox& m_outbox;
};

// A change of many rows at once is traced by its first lockers and a count.
constexpr int kTracedBoxes = 20;

// What another program or desk changed, for the trace: when a desk's map showed what.
void TraceChange(const PictureChange& change, const CLockerDb& db) {
    char16_t text[256];
    if (change.mapSize) {
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_CHANGED_MAP_SIZE),
                       {db.MapWidth(), db.MapHeight()});
        Trace(text);
    }
    if (change.pages) {
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_CHANGED_PAGES),
                       {static_cast<int>(db.Sheets().size())});
        Trace(text);
    }
    int traced = 0, more = 0;
    for (const SheetBoxChange& sheet : change.sheets) {
        if (sheet.layout) {
            FormatTextArgs(text, std::size(text), StringText(IDS_APP_CHANGED_SHEET),
                           {sheet.sheetId, db.BoxCount(sheet.sheetId)});
            Trace(text);
            continue;
        }
        for (int index : sheet.boxes) {
            Box box;
            if (!db.BoxAt(sheet.sheetId, index, box))
                continue;
            if (traced++ >= kTracedBoxes) {
                ++more;
                continue;
            }
            FormatTextArgs(text, std::size(text), StringText(IDS_APP_CHANGED_BOX),
                           {box.N, box.Status, box.Flags});
            Trace(text);
        }
    }
    if (more > 0) {
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_CHANGED_MORE), {more});
        Trace(text);
    }
}

} // namespace

const CMainWindow::CommandEntry CMainWindow::kCommands[] = {
    {ID_ADAPTER_SEARCH, &CMainWindow::OnAdapterSearch},
    {ID_APP_ABOUT, &CMainWindow::OnAbout},
    {ID_MONITOR_ON, &CMainWindow::OnMonitorOn},
    {ID_MONITOR_OFF, &CMainWindow::OnMonitorOff},
    {ID_MONITOR_TOGGLE, &CMainWindow::OnToggleMonitor},
    {ID_POLL_FAILURE, &CMainWindow::OnPollFailure},
    {ID_LOAD_LOCKER_DATA, &CMainWindow::OnLoadLockerData},
    {ID_CARD_CHANGED, &CMainWindow::OnCardChanged},
    {ID_REFRESH_PAGE, &CMainWindow::OnRefreshPage},
    {ID_LINK_FAILURE, &CMainWindow::OnLinkFailure},
    {ID_LOCKER_FILE_CHANGED, &CMainWindow::OnLockerFileChanged},
};

CMainWindow::CMainWindow(CPort& port) : m_port(port), m_target(this) {
    setWindowTitle(QString::fromUtf16(StringText(101)));
    setWindowIcon(ProgramIcon());
    setMinimumSize(800, 600);
    resize(1024, 720);
    UseCardPolling(m_port);
    m_port.m_pKeys = &m_keys;
    // Told before the check-card host: an outcome leaves the outbox before anyone shows it.
    m_writer.AddListener(&m_outbox);
    m_cards = new CCardDialogHost(this, m_db, m_writer);
    connect(m_cards, &CCardDialogHost::LockerSaved, this, &CMainWindow::RepaintSavedLocker);
    connect(m_cards, &CCardDialogHost::WriteOutcomeShown, this, &CMainWindow::ShowWriteWait);
}

namespace {
// The search thread's reports while it watches without a dialog: only a find matters, and it
// reaches the window on its own thread. The progress bar and the port-list box have no
// window here (the list's failure is traced by the pass).
class PortWatchTarget : public SearchTarget {
public:
    explicit PortWatchTarget(std::function<void(QString, bool)> found)
        : m_found(std::move(found)) {}
    void Post(int) override {}
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void ShowError(const char16_t* text) override { Trace(text ? text : u""); }
    void WatchPass(const char16_t* port, bool appeared) override {
        m_found(QString::fromUtf16(port ? port : u""), appeared);
    }

private:
    std::function<void(QString, bool)> m_found;
};
} // namespace

CMainWindow::~CMainWindow() {
    StopPortWatch();
    m_port.StopThreads();
    m_follower.Stop();
    // The desk's tools listen to the check-card host: they go first.
    delete m_desk;
    // The writer tells the check-card host its outcomes: it ends before the host goes.
    m_writer.Finish(0);
    SetCardWriteRecorder(nullptr);
    m_writer.RemoveListener(&m_outbox);
    // The pages and the check-card host use the database: they go before it does.
    delete m_cards;
    delete takeCentralWidget();
    m_port.m_pKeys = nullptr;
    CommandTarget* self = &m_target;
    g_hMainWnd.compare_exchange_strong(self, nullptr);
}

bool CMainWindow::Create() {
    g_hMainWnd.store(&m_target);
    m_creationTitle = windowTitle().left(254);

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(kPaneGap);
    m_leftColumn = new QWidget(central);
    auto* left = new QVBoxLayout(m_leftColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(kPaneGap);
    auto* rightColumn = new QWidget(central);
    auto* right = new QVBoxLayout(rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(kPaneGap);
    // The left column and the top bar keep their sizes; the map pages take up the rest.
    columns->addWidget(m_leftColumn, 0);
    columns->addWidget(rightColumn, 1);
    m_leftColumn->setFixedWidth(kDefaultLogoWidth);

    m_left = new CLeftPanelDlg(m_leftColumn);
    m_left->setMinimumSize(0, 0);
    left->addWidget(m_left, 1);

    m_tabs = new CSheetTabs(rightColumn);
    m_tabs->setMovable(true);
    m_tabs->setDocumentMode(false);
    right->addWidget(m_tabs, 1);
    setCentralWidget(central);

    if (LoadLockerData() != 0) {
        // The window exists and closes as soon as the loop runs; nothing more is built.
        m_created = true;
        m_closing = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return true;
    }

    // F1 opens About too: the desktops of Linux take Alt+F1 for themselves.
    for (auto [key, id] : {std::pair{Qt::ALT | Qt::Key_C, int(ID_ADAPTER_SEARCH)},
                           std::pair{Qt::ALT | Qt::Key_F1, int(ID_APP_ABOUT)},
                           std::pair{QKeyCombination(Qt::Key_F1), int(ID_APP_ABOUT)},
                           std::pair{Qt::ALT | Qt::Key_M, int(ID_MONITOR_TOGGLE)}}) {
        // The keys work in every window of the program that is not under a modal dialog, so
        // also in the traffic monitor once it has the keyboard.
        auto* sc = new QShortcut(QKeySequence(key), this);
        sc->setContext(Qt::ApplicationShortcut);
        connect(sc, &QShortcut::activated, this, [this, id = id] { m_target.Post(id); });
    }
    for (auto [key, step] : {std::pair{QKeyCombination(Qt::CTRL | Qt::Key_Tab), 1},
                             std::pair{Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
                             std::pair{Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1}}) {
        auto* sc = new QShortcut(QKeySequence(key), this);
        sc->setContext(Qt::WindowShortcut);
        connect(sc, &QShortcut::activated, this, [this, step = step] { SwitchPage(step); });
    }

    m_logo = new CLogoView(m_leftColumn);
    left->insertWidget(0, m_logo, 0);
    int w = kDefaultLogoWidth, h = kDefaultLogoHeight;
    std::u16string error;
    if (!m_logo->LoadLogo(m_db, w, h, error)) {
        ReportLogoProblem(error);
        m_logoBox = ToQString(error);
    }

    setWindowTitle(m_creationTitle + QStringLiteral(" - ") + m_titlePath);

    m_top = new CDlgTop(m_port, rightColumn);
    m_top->setFixedHeight(kTopBarHeight);
    m_top->setMinimumWidth(0);
    connect(m_top, &CDlgTop::SearchAgainClicked, this,
            [this] { m_target.Post(ID_ADAPTER_SEARCH); });
    right->insertWidget(0, m_top, 0);

    m_monitor = new CMonitorDlg(m_port, this);
    m_monitor->hide();

    m_desk =
        new CDeskTools(this, m_db, m_tabs, m_left, m_cards, JournalPathIn(g_Settings.dataFolder));
    m_desk->Journal()->StationStarted(FormatVersion(KEYVANE_VERSION_MAJOR, KEYVANE_VERSION_MINOR,
                                                    KEYVANE_VERSION_PATCH, KEYVANE_VERSION_TWEAK)
                                          .toStdU16String());
    SizeLeftColumn(w, h);
    NameRecoveredWrites();

    m_target.Post(ID_ADAPTER_SEARCH);
    m_created = true;
    return true;
}

// The file that keeps the load from reading now (another program holds its lock), or none.
static const char16_t* BusyFile(std::u16string& reason) {
    for (const char16_t* path : {g_Settings.lockerDbPath, g_Settings.journalDbPath})
        if (ProbeFileLock(path, reason) == FileLock::Busy)
            return path;
    return nullptr;
}

bool CMainWindow::WaitForLockerFiles() {
    std::u16string reason;
    const char16_t* busy = BusyFile(reason);
    if (!busy)
        return true;
    char16_t text[1024];
    FormatTextArgs(text, std::size(text), StringText(IDS_APP_LOAD_BUSY),
                   {std::u16string_view(busy), std::u16string_view(reason)});
    Trace(text);
    // The window shows itself first: the operator sees the station start, then the box.
    show();
    const QString what = UiText(IDS_APP_DB_BUSY).arg(QString::fromUtf16(busy), ToQString(reason));
    QElapsedTimer since;
    since.start();
    CBusyWaitDlg dlg(this, what, [] {
        std::u16string ignored;
        return BusyFile(ignored) != nullptr;
    });
    // The window says it too, for the time the box is put away.
    const QString note = QString::fromLatin1(kFileWaitNote);
    m_left->SetNote(note, UiText(IDS_APP_FILE_WAIT_NOTE)
                              .arg(QString::fromUtf16(busy),
                                   QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    m_busyWait = &dlg;
    const bool free = dlg.Wait();
    m_busyWait = nullptr;
    if (m_left)
        m_left->SetNote(note, QString());
    if (free)
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_LOAD_FREE),
                       {std::u16string_view(busy), static_cast<int>(since.elapsed())});
    else
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_LOAD_EXIT_WHILE_BUSY),
                       {std::u16string_view(busy)});
    Trace(text);
    return free && !m_closing;
}

int CMainWindow::LoadLockerData() {
    if (m_loaded) {
        // The pages and the model stay as they are: a second set of connections and pages
        // would show every sheet twice and leak the first connections.
        Trace(StringText(IDS_APP_ALREADY_LOADED));
        return 0;
    }
    const QString lockerPath = FromPath(g_Settings.lockerDbPath);
    const QFileInfo info(lockerPath);
    if (lockerPath.isEmpty() || !info.exists() || info.isDir()) {
        CDatabaseNotFoundDlg dlg(lockerPath, QApplication::activeWindow());
        dlg.exec();
        return -1;
    }
    BoundLibraryMemory(kLibraryMemoryBytes);
    OpenOutbox();
    std::u16string error;
    for (;;) {
        if (!WaitForLockerFiles())
            return -1;
        // What a crashed run left is settled before the map is read, so the map shows it.
        SettleOutbox();
        error.clear();
        // The file that failed is the one named: the journal is the station's own file.
        const char16_t* failed = g_Settings.lockerDbPath;
        int failure = IDS_APP_LOAD_FAILED;
        bool loaded = m_db.OpenLockerDatabase(g_Settings.lockerDbPath, error);
        if (loaded && !OpenJournalFile(error)) {
            loaded = false;
            failed = g_Settings.journalDbPath;
            failure = IDS_APP_JOURNAL_FAILED;
        }
        if (loaded && m_db.LoadModel(error))
            break;
        // Taken again between the look and the load: wait once more rather than give up.
        std::u16string reason;
        if (!BusyFile(reason)) {
            ReportLoadFailure(failure, failed, error);
            return -1;
        }
        char16_t text[512];
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_LOAD_BUSY_AGAIN),
                       {std::u16string_view(error)});
        Trace(text);
    }
    if (!m_writer.Open(g_Settings.lockerDbPath, error) ||
        !m_keys.Open(g_Settings.lockerDbPath, error)) {
        ReportLoadFailure(IDS_APP_LOAD_FAILED, g_Settings.lockerDbPath, error);
        return -1;
    }
    // The keys are read now, as the map was, so the first card after start finds them even
    // while the file is held again; a file without them is said at once.
    std::u16string keysError;
    if (m_keys.ReadAtStart(CLockerDb::kBusyTimeoutMs, keysError) != KeyRead::Complete) {
        char16_t text[512];
        FormatTextArgs(text, std::size(text), StringText(IDS_APP_KEYS_UNREAD),
                       {std::u16string_view(keysError)});
        Trace(text);
        m_left->ShowNotice(QString::fromUtf16(text));
    }
    if (m_outbox.IsOpen()) {
        m_recorder = std::make_unique<COutboxRecorder>(m_outbox);
        SetCardWriteRecorder(m_recorder.get());
    }
    std::vector<SheetInfo> sheets;
    m_db.ListSheets(sheets);
    AddSheetPages(m_tabs, m_db, sheets, g_Settings.marginX, g_Settings.marginY);
    m_titlePath = lockerPath.left(Settings::kPathSize - 1);
    m_loaded = true;
    // The follower's first round reads the whole file again: it starts once the window has
    // painted its map, not beside the load, which it would slow down on a small machine.
    QTimer::singleShot(kFollowAfterMs, this, [this] {
        if (!m_closing)
            m_follower.Start(g_Settings.lockerDbPath);
    });
    return 0;
}

// The journal's folder is made when missing; what keeps it from opening is in `error`.
bool CMainWindow::OpenJournalFile(std::u16string& error) {
    // No path (a Tapes value refused at start): the library would open a temporary file.
    if (!g_Settings.journalDbPath[0]) {
        error = StringText(IDS_APP_JOURNAL_NO_PATH);
        return false;
    }
    char16_t folderError[kFolderErrorSize] = {};
    if (PrepareJournalFolder(folderError) != 0) {
        error = folderError;
        return false;
    }
    return m_db.OpenJournal(g_Settings.journalDbPath, error);
}

void CMainWindow::ReportLoadFailure(int textId, const char16_t* path, const std::u16string& error) {
    const std::u16string text =
        FormatWhole(StringText(textId), {std::u16string_view(path), std::u16string_view(error)});
    Trace(text);
    if (!m_sessionEnding)
        ShowErrorBox(this, ToQString(text));
}

void CMainWindow::OpenOutbox() {
    const std::u16string path = OutboxPathIn(g_Settings.dataFolder);
    std::u16string error;
    if (m_outbox.Open(path, error))
        return;
    char16_t text[1024];
    FormatTextArgs(text, std::size(text), StringText(IDS_OUTBOX_UNUSABLE),
                   {std::u16string_view(error), std::u16string_view(path)});
    Trace(text);
    m_left->ShowNotice(QString::fromUtf16(text));
}

void CMainWindow::SettleOutbox() {
    if (m_outboxSettled || !m_outbox.IsOpen())
        return;
    m_outboxSettled = true;
    std::u16string error;
    if (!RecoverOutbox(m_outbox, g_Settings.lockerDbPath, CLockerDb::kBusyTimeoutMs, m_recovered,
                       error)) {
        char16_t text[512];
        FormatTextArgs(text, std::size(text), StringText(IDS_OUTBOX_NOT_SETTLED),
                       {std::u16string_view(error)});
        Trace(text);
        m_left->ShowNotice(QString::fromUtf16(text));
    }
}

// Once, on screen, in the trace and in the journal, each locker with what became of it.
void CMainWindow::NameRecoveredWrites() {
    if (m_recovered.empty())
        return;
    const std::u16string text = RecoveredText(m_recovered);
    Trace(text);
    m_left->ShowNotice(QString::fromStdU16String(text));
    if (m_desk)
        for (const RecoveredWrite& r : m_recovered)
            m_desk->Journal()->LockerWritten(
                r.entry.write.locker,
                r.result == RecoveredWrite::Result::Applied   ? JournalOutcome::Saved
                : r.result == RecoveredWrite::Result::Changed ? JournalOutcome::Replaced
                                                              : JournalOutcome::Failed,
                QString::fromStdU16String(RecoveredReason(r)));
    m_recovered.clear();
}

bool CMainWindow::event(QEvent* e) {
    if (e->type() == CommandEvent::Type()) {
        OnCommand(static_cast<CommandEvent*>(e)->Id());
        return true;
    }
    return QMainWindow::event(e);
}

void CMainWindow::OnCommand(int id) {
    if (m_closing)
        return;
    for (const CommandEntry& c : kCommands) {
        if (c.id == (id & 0xFFFF)) {
            (this->*c.handler)();
            return;
        }
    }
}

void CMainWindow::closeEvent(QCloseEvent* e) {
    m_closing = true;
    if (m_busyWait)
        m_busyWait->Abandon();
    StopPortWatch();
    m_port.StopThreads();
    if (m_monitor)
        m_monitor->hide();
    // A window that showed the map opens where it was the next time.
    if (m_desk && isVisible())
        RememberPlace(this, DeskSettingsPath(QString::fromUtf16(g_Settings.dataFolder)));
    FinishWrites();
    RecordEnd();
    e->accept();
    emit Closed();
}

// The journal's last row of the run says why it ended; the writes' outcomes come before it.
void CMainWindow::RecordEnd() {
    if (m_endRecorded || !m_desk)
        return;
    m_endRecorded = true;
    std::u16string cause;
    if (m_endCause.empty()) {
        // Only the system ends the loop from outside: the session ends.
        cause = StringText(m_endedFromOutside ? IDS_JOURNAL_END_SYSTEM : IDS_JOURNAL_END_OPERATOR);
    } else {
        // The session-end watch names a signal by its system name (SIGTERM, SIGHUP, SIGINT)
        // and the system's end of the session by its message.
        const bool signal = m_endCause.rfind(u"SIG", 0) == 0;
        cause = FormatWhole(StringText(signal ? IDS_JOURNAL_END_SIGNAL : IDS_JOURNAL_END_SESSION),
                            {std::u16string_view(m_endCause)});
    }
    m_desk->Journal()->StationEnded(cause);
}

// Writes that still wait get a short grace; what is not saved then is named, in a box and in
// the trace, so the operator knows which lockers to check again.
void CMainWindow::FinishWrites() {
    if (m_writesFinished)
        return;
    m_writesFinished = true;
    std::vector<int32_t> unsaved, kept;
    // With the outbox, what still waits is kept there for the next start, as after a crash.
    const bool keep = m_outbox.IsOpen();
    if (m_writer.PendingLockers().empty()) {
        unsaved = m_writer.Finish(0, keep, &kept);
    } else {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        unsaved = m_writer.Finish(CLockerWriter::kShutdownGraceMs, keep, &kept);
        QApplication::restoreOverrideCursor();
    }
    // The writer's last outcomes reach the check-card host through the event queue, which no
    // loop may turn again: they are taken now, so the desk journal records them before it
    // stops and no locker is left "waiting" there.
    if (m_cards)
        QCoreApplication::sendPostedEvents(m_cards, QEvent::MetaCall);
    if (unsaved.empty())
        return;
    auto listed = [](const std::vector<int32_t>& list) {
        std::u16string lockers;
        for (int32_t locker : list) {
            if (!lockers.empty())
                lockers += u", ";
            lockers += Utf8ToUtf16(std::to_string(locker));
        }
        return lockers;
    };
    std::vector<int32_t> lost;
    for (int32_t locker : unsaved)
        if (std::find(kept.begin(), kept.end(), locker) == kept.end())
            lost.push_back(locker);
    // One sentence for the kept ones, one for those lost (the outbox did not take them).
    std::u16string text;
    for (auto [list, id] :
         {std::pair{&kept, IDS_APP_KEPT_AT_END}, std::pair{&lost, IDS_APP_UNSAVED}}) {
        if (list->empty())
            continue;
        // Sized for the list: every locker is named, however many still wait.
        text += (text.empty() ? u"" : u" ") +
                FormatWhole(StringText(id), {std::u16string_view(listed(*list))});
    }
    Trace(text);
    if (!m_sessionEnding)
        ShowErrorBox(this, QString::fromStdU16String(text));
}

void CMainWindow::EndSession(const std::u16string& why) {
    Trace(FormatWhole(StringText(IDS_APP_SESSION_END), {std::u16string_view(why)}));
    m_sessionEnding = true;
    m_endCause = why;
    if (m_busyWait)
        m_busyWait->Abandon();
    // A box of the start (the database not found, a failed load) is ended as the window is:
    // the creation then goes on to its end without another box.
    if (!m_created)
        EndModalDialogs();
    close();
}

void CMainWindow::FinishAtEnd() {
    if (m_writesFinished)
        return;
    // The loop was ended from outside (Windows quits it at the end of the session): no box
    // could be answered now; the trace and the journal name what is not saved.
    m_sessionEnding = true;
    m_closing = true;
    StopPortWatch();
    m_port.StopThreads();
    FinishWrites();
    m_endedFromOutside = true;
    RecordEnd();
}

// The left column is as wide as the logo and the logo pane as high, within two bounds: the
// column is never narrower than it is without a logo (240 pixels, the room its panel's heading,
// legend, find field and reports button are laid out for: a narrow logo would cut them), and
// never wider than kMaxLeftColumn, so that the map keeps at least half of the smallest window;
// a wider logo is scaled down to the column's width, keeping its proportions. A narrow logo
// keeps its natural size at the pane's origin.
void CMainWindow::SizeLeftColumn(int logoWidth, int logoHeight) {
    int width = std::max(logoWidth, int(kDefaultLogoWidth));
    int height = logoHeight;
    if (width > kMaxLeftColumn) {
        width = kMaxLeftColumn;
        if (logoWidth > width && logoWidth > 0) {
            height = static_cast<int>(static_cast<long long>(logoHeight) * width / logoWidth);
            m_logo->SetScaledDown(true);
        }
    }
    m_leftColumn->setFixedWidth(width);
    m_logo->setFixedHeight(height);
}

void CMainWindow::OnAdapterSearch() {
    // A request that arrives while the search dialog runs (a link failure and Alt+C close
    // together) is served by that search: two search threads would share the link object.
    if (m_searching)
        return;
    m_searching = true;
    StopPortWatch(); // the dialog's search has the link object to itself
    m_port.StopThreads();
    if (m_top) {
        m_top->ShowSearchAgain(false);
        QCoreApplication::postEvent(m_top, new CommandEvent(ID_ADAPTER_SEARCH));
    }
    // The first search follows the window's creation at once: a dialog centred before the
    // window manager has placed the window would stand off its centre.
    if (QWindow* window = windowHandle(); window && isVisible() && !window->isExposed()) {
        QEventLoop wait;
        QTimer check;
        int waited = 0;
        connect(&check, &QTimer::timeout, &wait, [&] {
            if (window->isExposed() || (waited += 10) >= 1000)
                wait.quit();
        });
        check.start(10);
        wait.exec();
        // The window may have been closed (close box, session end) during the wait: no
        // search dialog over a closing window.
        if (m_closing) {
            m_searching = false;
            return;
        }
    }
    int result = 0;
    {
        CScanningDlg dlg(m_port, DialogOwner());
        dlg.SetMidShift(m_adapterFound);
        dlg.SetLastAdapterPort(m_lastAdapterPort);
        connect(&dlg, &CScanningDlg::WatchPassStarted, this, &CMainWindow::JournalWatchPass);
        if (m_desk)
            m_desk->SearchStarted();
        result = dlg.exec();
        m_searching = false;
        if (result == SEARCH_END_FOUND)
            m_lastAdapterPort = dlg.FoundPort();
    }
    if (m_desk)
        m_desk->SearchEnded(result == SEARCH_END_FOUND, m_port);
    if (result == SEARCH_END_FOUND) {
        m_adapterFound = true;
        char16_t text[CPort::kMessageSize] = {};
        if (m_port.StartThreads(text) != 0)
            ShowErrorBox(this, QString::fromUtf16(text));
    }
    if (result != SEARCH_END_EXIT && !m_logoBox.isEmpty() && !m_closing) {
        OpenInfoBox(this, m_logoBox);
        m_logoBox.clear();
    }
    if (result == SEARCH_END_EXIT) {
        m_closing = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (result == CScanningDlg::kEndWithoutAdapter && !m_closing)
        StartPortWatch(); // the link stays stopped until the adapter answers or Alt+C
}

void CMainWindow::StartPortWatch() {
    if (m_portWatch)
        return;
    QPointer<CMainWindow> self(this);
    m_watchTarget = std::make_unique<PortWatchTarget>([self](QString port, bool appeared) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, port, appeared] {
                if (self)
                    self->OnPortWatchFound(port, appeared);
            },
            Qt::QueuedConnection);
    });
    m_portWatch = std::make_unique<CAdapterSearch>(m_port, *m_watchTarget);
    m_portWatch->SetLastAdapterPort(m_lastAdapterPort.toStdU16String());
    if (!m_portWatch->StartWatching()) {
        m_portWatch.reset();
        m_watchTarget.reset();
    }
    if (m_top)
        m_top->ShowSearchAgain(true);
}

void CMainWindow::StopPortWatch() {
    if (!m_portWatch)
        return;
    m_portWatch->Finish();
    m_portWatch.reset();
    m_watchTarget.reset();
    if (m_top)
        m_top->ShowSearchAgain(false);
}

void CMainWindow::JournalWatchPass(const QString& port, bool appeared) {
    if (!m_desk)
        return;
    char16_t detail[CPort::kMessageSize];
    FormatText(detail, CPort::kMessageSize,
               StringText(appeared ? IDS_SEARCH_WATCH_APPEARED : IDS_SEARCH_WATCH_AGAIN),
               port.toStdU16String());
    m_desk->SearchStarted(detail);
}

// The watch found the adapter while the station worked without it: the search ends as a
// search that found it does, with its rows in the journal, and the link starts.
void CMainWindow::OnPortWatchFound(const QString& port, bool appeared) {
    if (!m_portWatch || m_searching || m_closing)
        return;
    StopPortWatch();
    m_lastAdapterPort = port;
    JournalWatchPass(port, appeared);
    if (m_desk)
        m_desk->SearchEnded(true, m_port);
    char16_t text[CPort::kMessageSize] = {};
    if (m_port.StartThreads(text) != 0)
        ShowErrorBox(this, QString::fromUtf16(text));
}

void CMainWindow::OnLinkFailure() {
    // Reported by a link that was stopped for the search now running: that search is the new
    // one, and stopping the link again would close the port under it.
    if (m_searching) {
        Trace(StringText(IDS_APP_SEARCH_ALREADY_RUNS));
        return;
    }
    if (m_desk) {
        std::lock_guard<std::mutex> lock(m_port.MessageLock());
        m_desk->LinkLost(QString::fromUtf16(m_port.m_szMessage));
    }
    if (m_port.StopThreads() != 0)
        ShowErrorBox(this, UiText(IDS_APP_THREAD_ABORTED));
    m_target.Post(ID_ADAPTER_SEARCH);
}

void CMainWindow::OnPollFailure() {
    char16_t message[CPort::kMessageSize];
    {
        std::lock_guard<std::mutex> lock(m_port.MessageLock());
        CopyText(message, CPort::kMessageSize, m_port.m_szMessage);
    }
    // The link is already stopped while the search runs, and the port is the search's.
    if (!m_searching)
        m_port.StopThreads();
    Trace(message);
}

void CMainWindow::OnToggleMonitor() {
    if (!m_monitor)
        return;
    // What the user sees decides: a monitor in sight is hidden, any other is shown on top.
    if (m_monitor->InSight()) {
        m_monitor->hide();
    } else {
        m_monitor->showNormal();
        m_monitor->raise();
    }
}

void CMainWindow::OnMonitorOn() {
    m_monitoring = true;
}

void CMainWindow::OnMonitorOff() {
    m_monitoring = false;
    if (m_monitor)
        QCoreApplication::postEvent(m_monitor, new CommandEvent(1));
}

void CMainWindow::OnAbout() {
    // Two quick Alt+F1 post two requests before the first box opens: the second finds it open.
    if (m_aboutOpen)
        return;
    CAboutDlg dlg(DialogOwner());
    m_aboutOpen = true;
    dlg.exec();
    m_aboutOpen = false;
}

QWidget* CMainWindow::DialogOwner() {
    // The dialog on top if one runs (the new one stacks over it), else this window; never the
    // traffic monitor, which stays usable under the window's dialogs.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : this;
}

void CMainWindow::OnLoadLockerData() {
    LoadLockerData();
}

void CMainWindow::OnCardChanged() {
    // Left behind by the link stopped for the search: the top bar keeps saying that no adapter
    // is connected, and the working link reports the card afresh at its first poll.
    if (m_searching)
        return;
    if (m_top)
        QCoreApplication::postEvent(m_top, new CommandEvent(ID_CARD_CHANGED));
    const CardRecord card = m_port.LastCard();
    if (m_desk)
        m_desk->CardChanged(card);
    // A picture of the file read already but still queued behind this card goes into the
    // model first: the dialog compares the card with the file as it was last read.
    OnLockerFileChanged();
    m_cards->OnCardChanged(card);
}

// The box of a saved write on the page on show repaints at once, and only it.
void CMainWindow::RepaintSavedLocker(int32_t locker) {
    CBitmapView* view = ShownView(m_tabs);
    if (!view)
        return;
    std::vector<int> boxes;
    for (const Sheet& sheet : m_db.Sheets()) {
        if (sheet.info.id != view->Sheet().id)
            continue;
        for (size_t i = 0; i < sheet.boxes.size(); ++i)
            if (sheet.boxes[i].N == locker)
                boxes.push_back(static_cast<int>(i));
        break;
    }
    if (boxes.empty())
        return;
    view->RepaintBoxesNow(boxes);
    ++m_savedRepainted;
}

// A write that waits says why in the left panel until the reason has passed: a row saved, or
// no write left waiting.
void CMainWindow::ShowWriteWait(const WriteOutcome& outcome) {
    if (!m_left)
        return;
    if (outcome.state == WriteState::Waiting)
        m_left->SetNote(QString::fromLatin1(kWritesWaitNote),
                        UiText(IDS_APP_WRITES_WAIT_NOTE).arg(ToQString(outcome.reason)));
    else if (outcome.state == WriteState::Saved || m_writer.PendingLockers().empty())
        m_left->SetNote(QString::fromLatin1(kWritesWaitNote), QString());
}

void CMainWindow::OnRefreshPage() {
    if (m_savedRepainted > 0)
        --m_savedRepainted; // that box is painted already
    else
        RefreshActivePage(m_tabs);
    if (m_desk)
        m_desk->LockerChanged();
}

// News from the locker file's follower: the model takes the file's picture and the window
// shows what it changed; the file gone, unreadable or replaced is said in the left panel.
void CMainWindow::OnLockerFileChanged() {
    LockerFileNews news;
    if (!m_follower.Take(news))
        return;
    if (news.fileReplaced) {
        // The logo is read on this connection: it must read the file at the path.
        std::u16string error;
        if (!m_db.OpenLockerDatabase(g_Settings.lockerDbPath, error))
            Trace(error);
        if (m_left)
            m_left->SetNote(QString::fromLatin1(kFileReplacedNote),
                            UiText(IDS_APP_FILE_REPLACED_NOTE)
                                .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    }
    // The line about a replacement goes once the file at the path reads well again: at a
    // later read, or at once when the replacement ends a trouble (the right file put back).
    const bool readsWell = news.hasPicture && !news.troubleChanged
                               ? !news.fileReplaced
                               : news.troubleChanged && news.trouble.empty();
    if (readsWell && m_left)
        m_left->SetNote(QString::fromLatin1(kFileReplacedNote), QString());
    if (news.troubleChanged && m_left)
        m_left->SetNote(QString::fromLatin1(kFileTroubleNote),
                        news.trouble.empty()
                            ? QString()
                            : UiText(IDS_APP_FILE_TROUBLE_NOTE).arg(ToQString(news.trouble)));

    if (news.hasPicture) {
        const PictureChange change = m_db.ReplacePicture(std::move(news.picture));
        if (change.Any()) {
            TraceChange(change, m_db);
            const std::vector<QWidget*> added =
                FollowSheetPages(m_tabs, m_db, change, g_Settings.marginX, g_Settings.marginY);
            if (m_desk)
                m_desk->MapChanged(added);
        }
    }
    if (news.logoChanged || news.fileReplaced)
        ReloadLogo();
}

void CMainWindow::ReloadLogo() {
    if (!m_logo)
        return;
    m_logo->ClearPicture();
    int w = kDefaultLogoWidth, h = kDefaultLogoHeight;
    std::u16string error;
    // Told once at start in a box; a change while the desk works is said in the panel.
    if (!m_logo->LoadLogo(m_db, w, h, error))
        ReportLogoProblem(error);
    else if (m_left)
        m_left->SetNote(QString::fromLatin1(kLogoProblemNote), QString());
    m_logo->SetScaledDown(false);
    SizeLeftColumn(w, h);
}

void CMainWindow::ReportLogoProblem(const std::u16string& error) {
    Trace(error);
    if (m_left)
        m_left->SetNote(QString::fromLatin1(kLogoProblemNote), ToQString(error));
}

void CMainWindow::SwitchPage(int step) {
    // Stepping from the last page goes round to the first only once every page is there.
    FinishSheetPages(m_tabs);
    const int n = m_tabs->count();
    if (n > 0)
        m_tabs->setCurrentIndex((m_tabs->currentIndex() + step + n) % n);
}

namespace {
// The window of the run, for a session end told from another thread; user-interface thread
// only.
QPointer<CMainWindow> g_runWindow;
bool g_endedBeforeWindow = false;
} // namespace

void RequestSessionEnd(const std::u16string& why) {
    QMetaObject::invokeMethod(
        qApp,
        [why] {
            if (g_runWindow) {
                g_runWindow->EndSession(why);
                return;
            }
            // Before the window (a box of the settings or of the single-instance rule): the
            // box ends and the program with it.
            Trace(
                FormatWhole(StringText(IDS_APP_SESSION_END_AT_START), {std::u16string_view(why)}));
            g_endedBeforeWindow = true;
            EndModalDialogs();
        },
        Qt::QueuedConnection);
}

void RequestWindowToFront() {
    QMetaObject::invokeMethod(
        qApp,
        [] {
            if (!g_runWindow)
                return;
            Trace(StringText(IDS_APP_TO_FRONT));
            if (g_runWindow->isMinimized())
                g_runWindow->showNormal();
            g_runWindow->raise();
            g_runWindow->activateWindow();
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->raise();
                modal->activateWindow();
            }
        },
        Qt::QueuedConnection);
}

bool SessionEndedBeforeWindow() {
    return g_endedBeforeWindow;
}

int RunMainWindow(CPort& port) {
    if (g_endedBeforeWindow)
        return 0;
    CMainWindow window(port);
    g_runWindow = &window;
    window.Create();
    if (!window.Loaded() || window.SessionEnding()) {
        // Ended during the start: by a failure, which the exit code says, or by the system.
        window.FinishAtEnd();
        return window.Loaded() ? 0 : kStartFailedExitCode;
    }
    ShowInPlace(&window, DeskSettingsPath(QString::fromUtf16(g_Settings.dataFolder)));
    QObject::connect(
        &window, &CMainWindow::Closed, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    const int exitCode = QApplication::exec();
    // A loop ended by the system rather than by the close box still finishes the writes.
    window.FinishAtEnd();
    return exitCode;
}
