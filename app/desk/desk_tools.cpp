#include "app/desk/desk_tools.h"

#include "app/desk/desk_journal.h"
#include "app/desk/locker_find.h"
#include "app/desk/map_legend.h"
#include "app/desk/reports_window.h"
#include "app/left_panel.h"
#include "cards/card_box_state.h"
#include "cards/ui/card_dialog_host.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/locker_db.h"
#include "db/locker_words.h"
#include "journal/journal_reader.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/map_accessible.h"
#include "map/ui/sheet_pages.h"
#include "res/ui/ui_text.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolTip>

CDeskTools::CDeskTools(QWidget* mainWindow, const CLockerDb& db, QTabWidget* tabs,
                       CLeftPanelDlg* left, CCardDialogHost* cards,
                       const std::u16string& journalPath)
    : QObject(mainWindow), m_window(mainWindow), m_db(db), m_tabs(tabs) {
    InstallMapAccessibility();
    m_journal = new CDeskJournal(this);
    m_reports = new CReportsWindow(db, journalPath, mainWindow);
    m_legend = new CMapLegend(db, left);
    left->SetBody(m_legend);
    m_find = new CLockerFind(db, tabs, m_legend);
    m_legend->AddTool(m_find);

    connect(m_legend, &CMapLegend::ReportsRequested, this, &CDeskTools::ShowReports);
    connect(m_journal, &CDeskJournal::JournalFailed, m_legend, &CMapLegend::ShowJournalFailure);
    connect(m_journal, &CDeskJournal::JournalRecovered, m_legend, &CMapLegend::HideJournalFailure);
    connect(m_journal, &CDeskJournal::Written, m_reports, &CReportsWindow::ScheduleRefresh);
    if (cards) {
        // A write handed to the writer is journalled as its outcomes arrive (waiting, saved,
        // failed with the database's reason, replaced by a newer card); one that never was is
        // journalled with why.
        connect(cards, &CCardDialogHost::WriteAsked, this,
                [this](const CardRecord& card, const CardWrite& write) {
                    QString reason;
                    switch (write.kind) {
                    case CardWrite::Kind::NotFound:
                        reason = UiText(IDS_CHECK_NOT_ON_MAP);
                        break;
                    case CardWrite::Kind::Duplicate:
                        reason = UiText(IDS_DESK_WRITE_DUPLICATE).arg(write.copies);
                        break;
                    case CardWrite::Kind::Refused:
                        reason = UiText(IDS_DESK_WRITE_REFUSED);
                        break;
                    case CardWrite::Kind::NotChecked:
                    case CardWrite::Kind::Submitted:
                        return;
                    }
                    m_journal->LockerWritten(DecodeCardBoxState(card).locker,
                                             JournalOutcome::Failed, reason);
                });
        connect(cards, &CCardDialogHost::WriteOutcomeShown, this,
                [this](const WriteOutcome& outcome) {
                    JournalOutcome kind = JournalOutcome::Failed;
                    QString reason = QString::fromStdU16String(outcome.reason);
                    switch (outcome.state) {
                    case WriteState::Waiting:
                    case WriteState::Kept: // waits in the outbox for the next start
                        kind = JournalOutcome::Waiting;
                        break;
                    case WriteState::Saved:
                        kind = JournalOutcome::Saved;
                        break;
                    case WriteState::Failed:
                        break;
                    case WriteState::Replaced:
                        kind = JournalOutcome::Replaced;
                        break;
                    }
                    m_journal->LockerWritten(outcome.locker, kind, reason);
                });
    }
    connect(tabs, &QTabWidget::currentChanged, this, &CDeskTools::ShowCounts);

    // The desk's keys: F2 opens the reports, Ctrl+F the find field.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), mainWindow);
    f2->setContext(Qt::WindowShortcut);
    connect(f2, &QShortcut::activated, this, &CDeskTools::ShowReports);
    auto* find = new QShortcut(QKeySequence::Find, mainWindow);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, m_find, &CLockerFind::Open);

    WatchPages();
    ShowCounts();
    m_journal->Start(journalPath);
}

CDeskTools::~CDeskTools() = default;

// A tooltip's question nobody on a map page answered comes up to the tab view: one watch
// serves every page, made now or later.
void CDeskTools::WatchPages() {
    m_tabs->installEventFilter(this);
}

bool CDeskTools::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched == m_tabs) {
        auto* help = static_cast<QHelpEvent*>(event);
        CBitmapView* view = ShownView(m_tabs);
        QWidget* viewport = view ? view->viewport() : nullptr;
        const QPoint at = viewport ? viewport->mapFrom(m_tabs, help->pos()) : QPoint();
        if (viewport && viewport->rect().contains(at)) {
            const int index = view->BoxIndexAt(at);
            if (index >= 0)
                QToolTip::showText(help->globalPos(), BoxTip(view->Sheet().id, index), viewport,
                                   view->BoxRect(index));
            else
                QToolTip::hideText();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

QString CDeskTools::BoxTip(int32_t sheetId, int index) {
    Box box;
    if (!m_db.BoxAt(sheetId, index, box))
        return {};
    // One arg() for all places: a caption holding "%2" stays as it is.
    QString tip = UiText(IDS_DESK_TIP)
                      .arg(QString::fromUtf16(box.Caption), QString::number(box.N),
                           QString::fromStdU16String(LockerStatusName(box.Status)),
                           QString::fromStdU16String(LockerBatteryName(box.Flags)));
    // The reader is opened for each tip: a tip is rare, and the journal may appear later.
    CJournalReader reader;
    std::u16string error;
    LockerCheck check;
    if (reader.Open(m_journal->Path(), error) && reader.LastCheck(box.N, check))
        tip += UiText(IDS_DESK_TIP_LAST_CHECK).arg(QString::fromStdU16String(check.time));
    else
        tip += UiText(IDS_DESK_TIP_NEVER_CHECKED);

    return tip;
}

void CDeskTools::ShowCounts() {
    m_legend->ShowSheet(PageSheetId(m_tabs, m_tabs->currentIndex()));
}

void CDeskTools::ShowReports() {
    m_reports->ShowAndRaise();
}

void CDeskTools::SearchStarted(const std::u16string& detail) {
    m_journal->SearchStarted(detail);
}

void CDeskTools::SearchEnded(bool found, const CPort& port) {
    m_journal->SearchEnded(found, port);
}

void CDeskTools::LinkLost(const QString& reason) {
    m_journal->LinkLost(reason);
}

void CDeskTools::CardChanged(const CardRecord& card) {
    m_journal->CardChanged(card);
}

void CDeskTools::LockerChanged() {
    ShowCounts();
    m_reports->ScheduleRefresh();
}

void CDeskTools::MapChanged(const std::vector<QWidget*>& addedPages) {
    (void)addedPages; // watched through the tab view already
    m_reports->MapChanged();
    LockerChanged();
}
