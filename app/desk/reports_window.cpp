#include "app/desk/reports_window.h"

#include "app/desk/check_reader.h"
#include "app/desk/export_progress.h"
#include "app/desk/journal_export.h"
#include "app/desk/journal_model.h"
#include "app/desk/locker_list.h"
#include "app/message_boxes.h"
#include "app/window_place.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "db/locker_db.h"
#include "db/locker_words.h"
#include "journal/journal_reader.h"
#include "res/string_ids.h"
#include "res/ui/ui_text.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#ifdef KEYVANE_HAVE_PRINT
#include <QPrintPreviewDialog>
#include <QPrinter>
#endif

namespace {

constexpr int kRefreshDelayMs = 250;
constexpr char kDayFormat[] = "yyyy-MM-dd";
// The rows measured for the journal's column widths: those on show and a little more.
constexpr int kMeasuredRows = 100;

QString Caption(const Box& box) {
    return QString::fromUtf16(box.Caption, static_cast<qsizetype>(TextLength(box.Caption)));
}

QTreeWidget* NewList(const QStringList& headers, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(headers);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSortingEnabled(true);
    // Sized to their content by the list when it fills and when a wider text comes: a header
    // that measured the rows itself would do it again at every card.
    list->header()->setSectionResizeMode(QHeaderView::Interactive);
    list->header()->setStretchLastSection(true);
    return list;
}

// The headings are read back from the widget, so an exported table has the same columns as the
// list on screen.
QStringList ListHeaders(QTreeWidget* list) {
    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers << list->headerItem()->text(c);
    return headers;
}

// To a screen reader the window is a window with its title, not a filler.
QAccessibleInterface* ReportsAccessible(const QString& className, QObject* object) {
    // Qt asks the factory with class names as text, so this literal has to change along with the
    // class's name. A null answer leaves the object to the other factories.
    if (className == QLatin1String("CReportsWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// Indexed by CReportsWindow::Tab, so the order here must stay that of the enum.
const int kTitles[] = {IDS_REPORTS_OCCUPIED, IDS_REPORTS_BATTERIES, IDS_REPORTS_JOURNAL};

// A text of the core's (places "%s") with its one place filled: sized for the value, so a long
// reason comes out whole.
QString CoreText(int id, const QString& value) {
    // A named copy, because the view handed to FormatTextArgs below points into it.
    const std::u16string v = value.toStdU16String();
    const char16_t* format = StringText(id);
    // The two characters of "%s" are counted although the value replaces them, so the buffer is
    // slightly larger than needed: a format of 10 with a value of 5 gets 16 places, and the result
    // takes 13 and its terminator.
    std::vector<char16_t> text(std::char_traits<char16_t>::length(format) + v.size() + 1);
    FormatTextArgs(text.data(), text.size(), format, {std::u16string_view(v)});
    return QString::fromUtf16(text.data());
}

} // namespace

CReportsWindow::CReportsWindow(const CLockerDb& db, std::u16string journalPath, QWidget* parent)
    : QWidget(parent, Qt::Window), m_db(db), m_journalPath(std::move(journalPath)) {
    setWindowTitle(UiText(IDS_REPORTS_TITLE));
    setObjectName(QStringLiteral("reports"));
    // Before any name is set: a name's change event would make the interface first.
    static const bool accessible = (QAccessible::installFactory(&ReportsAccessible), true);
    (void)accessible;
    setAccessibleName(UiText(IDS_REPORTS_TITLE));
    resize(kWantedSize);

    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs, 1);

    m_occupied = NewList({UiText(IDS_REPORTS_COLUMN_SHEET), UiText(IDS_JOURNAL_COLUMN_LOCKER),
                          UiText(IDS_REPORTS_COLUMN_NUMBER), UiText(IDS_REPORTS_COLUMN_LAST_CHECK),
                          UiText(IDS_JOURNAL_COLUMN_CARD)},
                         m_tabs);
    m_batteries = NewList({UiText(IDS_REPORTS_COLUMN_SHEET), UiText(IDS_JOURNAL_COLUMN_LOCKER),
                           UiText(IDS_REPORTS_COLUMN_NUMBER), UiText(IDS_REPORTS_COLUMN_LOW_SEEN)},
                          m_tabs);
    m_occupied->setAccessibleName(UiText(IDS_REPORTS_OCCUPIED));
    m_batteries->setAccessibleName(UiText(IDS_REPORTS_BATTERIES));
    for (QTreeWidget* list : {m_occupied, m_batteries})
        list->setTabKeyNavigation(false);
    m_tabs->addTab(m_occupied, UiText(IDS_REPORTS_TAB_OCCUPIED));
    m_tabs->addTab(m_batteries, UiText(IDS_REPORTS_TAB_BATTERIES));
    m_tabs->addTab(BuildJournalTab(), UiText(IDS_REPORTS_TAB_JOURNAL));

    auto* buttons = new QHBoxLayout;
    m_count = new QLabel(this);
    buttons->addWidget(m_count, 1);
    auto* csv = new QPushButton(UiText(IDS_REPORTS_CSV_BUTTON), this);
    auto* pdf = new QPushButton(UiText(IDS_REPORTS_PDF_BUTTON), this);
    m_print = new QPushButton(UiText(IDS_REPORTS_PRINT_BUTTON), this);
    auto* close = new QPushButton(UiText(IDS_REPORTS_CLOSE), this);
    for (QPushButton* b : {csv, pdf, m_print, close})
        buttons->addWidget(b);
#ifndef KEYVANE_HAVE_PRINT
    m_print->setEnabled(false);
    m_print->setToolTip(UiText(IDS_REPORTS_NO_PRINT));
#endif
    layout->addLayout(buttons);
    connect(csv, &QPushButton::clicked, this, [this] { ExportCurrent(false); });
    connect(pdf, &QPushButton::clicked, this, [this] { ExportCurrent(true); });
    connect(m_print, &QPushButton::clicked, this, &CReportsWindow::PrintCurrent);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    auto* print = new QShortcut(QKeySequence::Print, this);
    connect(print, &QShortcut::activated, this, &CReportsWindow::PrintCurrent);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CReportsWindow::UpdateCount);
    // Ctrl+1, Ctrl+2, Ctrl+3 choose a tab whatever the keyboard layout (the underlined
    // letters need the Russian one).
    for (int tab = 0; tab < 3; ++tab) {
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + tab)), this);
        connect(key, &QShortcut::activated, this, [this, tab] { m_tabs->setCurrentIndex(tab); });
    }

    m_occupiedRows = new CLockerList(m_occupied);
    m_batteryRows = new CLockerList(m_batteries);
    for (CLockerList* rows : {m_occupiedRows, m_batteryRows})
        connect(rows, &CLockerList::Shown, this, &CReportsWindow::UpdateCount);
    m_checks = new CCheckReader(
        m_journalPath, [this](std::shared_ptr<const LockerChecks> checks) { ShowChecks(checks); },
        this);

    m_refresh = new QTimer(this);
    m_refresh->setSingleShot(true);
    m_refresh->setInterval(kRefreshDelayMs);
    connect(m_refresh, &QTimer::timeout, this, &CReportsWindow::Refresh);
}

// The reader's thread ends before the lists it fills go.
CReportsWindow::~CReportsWindow() {
    // The child widgets are deleted only after this body has run, so m_occupied and m_batteries
    // still exist while the reader shuts down.
    delete m_checks;
}

QWidget* CReportsWindow::BuildJournalTab() {
    auto* page = new QWidget(m_tabs);
    auto* layout = new QVBoxLayout(page);
    auto* filters = new QHBoxLayout;
    auto* lockerLabel = new QLabel(UiText(IDS_REPORTS_LOCKER_LABEL), page);
    m_lockerFilter = new QLineEdit(page);
    m_lockerFilter->setPlaceholderText(UiText(IDS_REPORTS_ALL));
    m_lockerFilter->setToolTip(UiText(IDS_REPORTS_LOCKER_TIP));
    m_lockerFilter->setAccessibleName(UiText(IDS_REPORTS_LOCKER_NAME));
    m_lockerFilter->setMaxLength(64);
    m_lockerFilter->setMaximumWidth(120);
    lockerLabel->setBuddy(m_lockerFilter);
    m_lockerNote = new QLabel(page);
    m_lockerNote->setStyleSheet(QStringLiteral("color: #a00000"));
    m_lockerNote->hide();
    m_fromOn = new QCheckBox(UiText(IDS_REPORTS_FROM), page);
    m_from = new QDateEdit(QDate::currentDate(), page);
    m_toOn = new QCheckBox(UiText(IDS_REPORTS_TO), page);
    m_to = new QDateEdit(QDate::currentDate(), page);
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        // The journal's own way of writing a day, as its time column shows it.
        d->setDisplayFormat(QString::fromLatin1(kDayFormat));
        d->setEnabled(false);
    }
    auto* kindLabel = new QLabel(UiText(IDS_REPORTS_KIND_LABEL), page);
    m_kind = new QComboBox(page);
    m_kind->addItem(UiText(IDS_REPORTS_ALL), 0);
    for (int k = kFirstJournalKind; k <= kLastJournalKind; ++k)
        m_kind->addItem(QString::fromStdU16String(std::u16string(JournalKindName(k))), k);
    kindLabel->setBuddy(m_kind);
    auto* reset = new QPushButton(UiText(IDS_REPORTS_RESET), page);
    filters->addWidget(lockerLabel);
    filters->addWidget(m_lockerFilter);
    filters->addWidget(m_lockerNote);
    filters->addWidget(m_fromOn);
    filters->addWidget(m_from);
    filters->addWidget(m_toOn);
    filters->addWidget(m_to);
    filters->addWidget(kindLabel);
    filters->addWidget(m_kind);
    filters->addWidget(reset);
    filters->addStretch(1);
    layout->addLayout(filters);

    m_journalState = new QLabel(page);
    m_journalState->setWordWrap(true);
    m_journalState->hide();
    layout->addWidget(m_journalState);

    m_model = new CJournalModel(this);
    m_journalView = new QTableView(page);
    m_journalView->setModel(m_model);
    m_journalView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the buttons; the arrows move between its cells.
    m_journalView->setTabKeyNavigation(false);
    m_journalView->setAccessibleName(UiText(IDS_REPORTS_JOURNAL));
    m_journalView->setWordWrap(false);
    m_journalView->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows it does not show.
    m_journalView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_journalView->verticalHeader()->setDefaultSectionSize(m_journalView->fontMetrics().height() +
                                                           6);
    m_journalView->horizontalHeader()->setStretchLastSection(true);
    m_journalView->setTextElideMode(Qt::ElideRight);
    FitJournalColumns();
    layout->addWidget(m_journalView, 1);

    connect(m_lockerFilter, &QLineEdit::textChanged, this, &CReportsWindow::ApplyFilter);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &CReportsWindow::ApplyFilter);
    for (QCheckBox* on : {m_fromOn, m_toOn})
        connect(on, &QCheckBox::toggled, this, [this] {
            m_from->setEnabled(m_fromOn->isChecked());
            m_to->setEnabled(m_toOn->isChecked());
            ApplyFilter();
        });
    for (QDateEdit* d : {m_from, m_to})
        connect(d, &QDateEdit::dateChanged, this, &CReportsWindow::ApplyFilter);
    connect(reset, &QPushButton::clicked, this, [this] {
        const QSignalBlocker b1(m_lockerFilter), b2(m_kind), b3(m_fromOn), b4(m_toOn);
        m_lockerFilter->clear();
        m_kind->setCurrentIndex(0);
        m_fromOn->setChecked(false);
        m_toOn->setChecked(false);
        m_from->setEnabled(false);
        m_to->setEnabled(false);
        ApplyFilter();
    });
    return page;
}

// Each column as wide as its heading and the texts of the first rows, all of them within the
// view: a time, a number, a locker with its caption whole; when the long texts (a card, a
// port's path) do not fit beside them, they share what is left, cut with "…" and whole in
// their tooltips.
void CReportsWindow::FitJournalColumns() {
    QHeaderView* header = m_journalView->horizontalHeader();
    header->setResizeContentsPrecision(kMeasuredRows);
    const int columns = m_model->columnCount();
    std::vector<int> want(static_cast<size_t>(columns));
    QAbstractItemView* view = m_journalView; // its measure is public there
    for (int c = 0; c < columns; ++c)
        want[static_cast<size_t>(c)] =
            std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
    // Before the window is first shown its view has no width yet: the window's own is used.
    const int room = std::max(m_journalView->viewport()->width(),
                              width() - 2 * layout()->contentsMargins().left() - 24);
    const std::vector<int> widths = ColumnWidths(want, room, columns - 1);
    for (int c = 0; c + 1 < columns; ++c)
        m_journalView->setColumnWidth(c, widths[static_cast<size_t>(c)]);
}

// A wider or narrower window lays the journal's columns out again.
void CReportsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        FitJournalColumns();
}

// Esc closes the window, but only when nothing inside took it: an open drop-down or calendar
// closes itself and keeps the window.
void CReportsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CReportsWindow::ShowAndRaise() {
    Refresh();
    // The first time on the screen of the window it belongs to, centred there and never
    // larger than it; after that where the operator put it.
    if (!m_placed) {
        m_placed = true;
        const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        const QScreen* screen = owner && owner->screen() ? owner->screen() : this->screen();
        if (screen) {
            const QRect available = screen->availableGeometry();
            // The frame the window manager adds stays on the screen too.
            const QMargins frame(8, 32, 8, 8);
            const QRect inner = PlaceOnScreen(kWantedSize, available - frame);
            setGeometry(inner);
        }
    }
    show();
    FitJournalColumns();
    raise();
    activateWindow();
}

void CReportsWindow::MapChanged() {
    m_captionsStale = true;
    ScheduleRefresh();
}

void CReportsWindow::ScheduleRefresh() {
    // A hidden window skips the work, as ShowAndRaise refreshes before showing it. Starting a
    // timer that already runs sets it back to its full interval.
    if (isVisible())
        m_refresh->start();
}

void CReportsWindow::Refresh() {
    OpenJournal();
    // The locker file may have changed under the map (captions, lockers added or gone).
    if (m_captionsStale) {
        m_model->SetCaptions(LockerCaptions());
        m_captionsStale = false;
    }
    // The lockers come from the model the map draws; their checks from the journal, read
    // off this thread.
    std::vector<int32_t> lockers;
    for (const Sheet& sheet : m_db.Sheets())
        for (const Box& box : sheet.boxes)
            if (box.Status == 2 || LockerBatteryLow(box.Flags))
                lockers.push_back(box.N);
    m_checks->Request(std::move(lockers));
    if (m_model->IsOpen()) {
        QString error;
        const bool fewMeasured = m_model->rowCount() < kMeasuredRows;
        m_model->Reload(error);
        // The first rows of a young journal size its columns as they come.
        if (fewMeasured)
            FitJournalColumns();
    }
    UpdateCount();
}

// The rows pass through two stages, the reader and then the filling of each list, and all must be
// idle. A refresh still waiting on the m_refresh timer is not counted.
bool CReportsWindow::ListsReady() const {
    return !m_checks->Busy() && !m_occupiedRows->Busy() && !m_batteryRows->Busy();
}

void CReportsWindow::OpenJournal() {
    if (m_model->IsOpen())
        return;
    // The journal is made by its writer when the station starts; until then, or when it is
    // not usable, the lists show the lockers without the checks at this desk.
    QString error;
    // While the journal was closed ApplyFilter had no model to set, so what the operator chose in
    // the meantime is applied as soon as it opens.
    if (m_model->Open(m_journalPath, error)) {
        m_journalState->hide();
        ApplyFilter();
    } else {
        // This text marks its place with "%s" and not with Qt's "%1", so it goes through CoreText
        // instead of arg().
        m_journalState->setText(CoreText(IDS_JOURNAL_UNAVAILABLE, error));
        m_journalState->show();
    }
}

QHash<int, QString> CReportsWindow::LockerCaptions() const {
    QHash<int, QString> captions;
    for (const Sheet& sheet : m_db.Sheets())
        for (const Box& box : sheet.boxes)
            captions.insert(box.N, Caption(box)); // a number twice: the last one's
    return captions;
}

QString CReportsWindow::SheetName(int32_t id) const {
    for (const Sheet& sheet : m_db.Sheets())
        if (sheet.info.id == id)
            return QString::fromUtf16(sheet.info.name);
    return {};
}

// Walks the database afresh and only looks the checks up by locker number, so the answer may be
// older than the lockers without spoiling the rows. One locker can give a row in both lists.
void CReportsWindow::ShowChecks(const std::shared_ptr<const LockerChecks>& checks) {
    // The lockers as the model has them now; one that changed since the request gets its
    // check at the refresh that its change asked for.
    std::vector<LockerListRow> occupied, low;
    for (const Sheet& sheet : m_db.Sheets()) {
        const QString name = QString::fromUtf16(sheet.info.name);
        for (size_t i = 0; i < sheet.boxes.size(); ++i) {
            const Box& box = sheet.boxes[i];
            const bool isOccupied = box.Status == 2, isLow = LockerBatteryLow(box.Flags);
            if (!isOccupied && !isLow)
                continue;
            // The key is the sheet's id in the upper 32 bits and the box's index on the sheet in
            // the lower ones: id 3 and index 5 give 12884901893. Two boxes with the same number
            // still get different keys.
            const qint64 key = (static_cast<qint64>(sheet.info.id) << 32) | static_cast<qint64>(i);
            const auto it = checks->lockers.find(box.N);
            // Null when the reader has nothing for this number; the row is still listed, with its
            // check columns empty.
            const LockerChecks::Entry* e = it == checks->lockers.end() ? nullptr : &it->second;
            if (isOccupied) {
                LockerListRow& row = occupied.emplace_back();
                row.key = key;
                row.numberColumn = 2;
                row.number = box.N;
                // The text of column 2 stays empty because the number is handed over as an integer
                // in row.number. Both branches below add two more texts, so each row has the
                // list's five columns.
                row.texts = {name, Caption(box), QString()};
                if (e && e->checked)
                    row.texts << QString::fromStdU16String(e->last.time)
                              << QString::fromStdU16String(e->last.card);
                else
                    row.texts << QString() << QString();
            }
            if (isLow) {
                LockerListRow& row = low.emplace_back();
                row.key = key;
                row.numberColumn = 2;
                row.number = box.N;
                row.texts = {name, Caption(box), QString(),
                             e && e->low ? QString::fromStdU16String(e->lastLow.time) : QString()};
            }
        }
    }
    // Show may go on filling the tree after it returns, so the tree must not be taken as complete
    // here; ListsReady tells when it is.
    m_occupiedRows->Show(std::move(occupied));
    m_batteryRows->Show(std::move(low));
}

void CReportsWindow::ApplyFilter() {
    JournalFilter filter;
    // A number names the locker's number first, then a caption that reads the same, as the
    // find field does; a number that no locker has now is still looked for (the history of a
    // locker taken off the map).
    const QString typed = m_lockerFilter->text().trimmed();
    QString note;
    if (!typed.isEmpty()) {
        LockerPlace place;
        bool isNumber = false;
        const int number = typed.toInt(&isNumber);
        isNumber = isNumber && number >= 0;
        bool onMap = true;
        if (isNumber && FindLockerByNumber(m_db, number, place))
            filter.locker = number;
        else if (FindLockerByCaption(m_db, typed.toStdU16String(), place))
            filter.locker = place.box.N;
        else {
            onMap = false;
            filter.locker = isNumber ? number : kNoLocker;
        }
        if (!onMap)
            note = isNumber ? UiText(IDS_REPORTS_NUMBER_NOT_ON_MAP).arg(number)
                            : UiText(IDS_REPORTS_CAPTION_NOT_ON_MAP).arg(typed);
    }
    m_lockerNote->setText(note);
    m_lockerNote->setVisible(!note.isEmpty());
    filter.kind = m_kind->currentData().toInt();
    if (m_fromOn->isChecked())
        filter.fromDay = m_from->date().toString(QStringLiteral("yyyy-MM-dd")).toStdU16String();
    if (m_toOn->isChecked())
        filter.toDay = m_to->date().toString(QStringLiteral("yyyy-MM-dd")).toStdU16String();
    QString error;
    if (m_model->IsOpen() && !m_model->SetFilter(filter, error)) {
        m_journalState->setText(UiText(IDS_REPORTS_READ_FAILED).arg(error));
        m_journalState->show();
    }
    FitJournalColumns();
    UpdateCount();
}

void CReportsWindow::UpdateCount() {
    switch (m_tabs->currentIndex()) {
    case Occupied:
        m_count->setText(UiText(IDS_REPORTS_OCCUPIED_COUNT).arg(m_occupied->topLevelItemCount()));
        break;
    case Batteries:
        m_count->setText(UiText(IDS_REPORTS_BATTERIES_COUNT).arg(m_batteries->topLevelItemCount()));
        break;
    default:
        // The cap of the PDF and the print is said before either is asked for.
        m_count->setText(m_model->Total() > kPrintRows
                             ? UiText(IDS_REPORTS_PRINT_CAP).arg(m_model->Total()).arg(kPrintRows)
                             : UiText(IDS_REPORTS_ROWS).arg(m_model->Total()));
        break;
    }
}

ReportTable CReportsWindow::Table(Tab tab, int limit) {
    ReportTable table;
    table.title = UiText(IDS_REPORTS_TITLE_AT)
                      .arg(UiText(kTitles[tab]),
                           QDateTime::currentDateTime().toString(QString::fromLatin1(kDayFormat) +
                                                                 QStringLiteral(" hh:mm")));
    if (tab == Journal) {
        const QString filter = FilterText();
        if (!filter.isEmpty())
            table.title = UiText(IDS_REPORTS_FILTERED).arg(table.title, filter);
        table.headers = CJournalModel::Headers();
        table.freeColumn = static_cast<int>(table.headers.size()) - 1;
        const long long total = m_model->Total();
        const long long take = limit < 0 ? total : std::min<long long>(total, limit);
        std::vector<JournalRow> rows;
        std::u16string error;
        JournalCursor cursor;
        for (long long at = 0; at < take; at += static_cast<long long>(rows.size())) {
            if (!m_model->Reader().Page(m_model->Filter(), cursor,
                                        static_cast<int>(std::min<long long>(1000, take - at)),
                                        rows, error) ||
                rows.empty())
                break;
            for (const JournalRow& row : rows)
                table.rows.push_back(CJournalModel::RowTexts(row, m_model->Captions()));
        }
        table.footer = take < total ? UiText(IDS_REPORTS_ROWS_CUT).arg(total).arg(take)
                                    : UiText(IDS_REPORTS_ROWS).arg(total);
        return table;
    }
    QTreeWidget* list = tab == Occupied ? m_occupied : m_batteries;
    table.headers = ListHeaders(list);
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
        QStringList row;
        for (int c = 0; c < list->columnCount(); ++c)
            row << list->topLevelItem(r)->text(c);
        table.rows.push_back(row);
    }
    table.footer = UiText(IDS_REPORTS_TOTAL).arg(list->topLevelItemCount());
    return table;
}

QString CReportsWindow::FilterText() const {
    const JournalFilter& filter = m_model->Filter();
    QStringList parts;
    const QString typed = m_lockerFilter->text().trimmed();
    if (filter.locker != -1 && !typed.isEmpty())
        parts << UiText(IDS_REPORTS_FILTER_LOCKER).arg(typed);
    if (!filter.fromDay.empty())
        parts << UiText(IDS_REPORTS_FILTER_FROM).arg(QString::fromStdU16String(filter.fromDay));
    if (!filter.toDay.empty())
        parts << UiText(IDS_REPORTS_FILTER_TO).arg(QString::fromStdU16String(filter.toDay));
    if (filter.kind != 0)
        parts << UiText(IDS_REPORTS_FILTER_KIND).arg(m_kind->currentText());
    return parts.join(QStringLiteral(", "));
}

bool CReportsWindow::ExportCsv(Tab tab, const QString& path, QString& error) {
    if (tab != Journal)
        return WriteReportCsv(Table(tab), path, error);
    // A year of rows takes seconds: written on a thread of its own while the window goes on,
    // with the progress and "Отмена" once it has taken a second.
    CJournalExport job(m_journalPath, m_model->Filter(), m_model->Captions(), path);
    // The job lives on this stack frame, so the pointer is valid only during the wait and is
    // cleared before the job goes.
    m_export = &job;
    job.Start();
    ExportProgress progress;
    progress.finished = [&] { return job.Finished(); };
    progress.done = [&] { return job.RowsWritten(); };
    progress.total = m_model->Total();
    progress.cancel = [&] { job.Cancel(); };
    progress.title = UiText(IDS_REPORTS_CSV);
    progress.what = UiText(IDS_REPORTS_CSV_PROGRESS);
    WaitWithProgress(this, progress);
    m_export = nullptr;
    return job.Result(error);
}

int CReportsWindow::ExportPdf(Tab tab, const QString& path, QString& error) {
    // The rows are read here (a few thousand at most), the pages laid out and written on a
    // thread of their own: a hundred pages take longer than a frame.
    const ReportTable table = Table(tab, kPrintRows);
    // These atomics are all that both threads touch while the work runs. `pages` and `why` are
    // plain variables that belong to the worker until join().
    std::atomic<bool> finished{false}, cancel{false};
    std::atomic<long long> pagesDone{0};
    int pages = 0;
    QString why;
    std::thread work([&] {
        pages = WriteReportPdf(table, path, why, &cancel, &pagesDone);
        // Set last, after the result is stored, so the wait does not end before the document is
        // done.
        finished = true;
    });
    ExportProgress progress;
    // No total is given, unlike for the CSV: the number of pages is known only once they are laid
    // out.
    progress.finished = [&] { return finished.load(); };
    progress.done = [&] { return pagesDone.load(); };
    progress.cancel = [&] { cancel = true; };
    progress.title = UiText(IDS_REPORTS_PDF);
    progress.what = UiText(IDS_REPORTS_PDF_PROGRESS);
    WaitWithProgress(this, progress);
    // After the join the worker's result may be read. It must also come before any return, since
    // destroying a thread that was not joined ends the program.
    work.join();
    // The flag decides and not the page count, so a cancel that arrives after the last page still
    // removes the file. Zero pages with an empty error is how ExportCurrent knows a cancel from a
    // failure.
    if (cancel) {
        QFile::remove(path); // a half document is no document
        error.clear();
        return 0;
    }
    error = why;
    return pages;
}

void CReportsWindow::ExportCurrent(bool pdf) {
    const Tab tab = static_cast<Tab>(m_tabs->currentIndex());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = folder + QLatin1Char('/') + UiText(kTitles[tab]) +
                         (pdf ? QStringLiteral(".pdf") : QStringLiteral(".csv"));
    const QString path = QFileDialog::getSaveFileName(
        this, pdf ? UiText(IDS_REPORTS_PDF) : UiText(IDS_REPORTS_CSV), name,
        pdf ? UiText(IDS_REPORTS_PDF_FILTER) : UiText(IDS_REPORTS_CSV_FILTER));
    // The path is empty when the operator dismissed the dialog.
    if (path.isEmpty())
        return;
    QString error;
    // The PDF export returns a page count, so success there means at least one page.
    const bool ok = pdf ? ExportPdf(tab, path, error) > 0 : ExportCsv(tab, path, error);
    // A cancelled export says nothing more: the operator asked for it.
    if (!ok && !error.isEmpty())
        ShowErrorBox(this, UiText(IDS_REPORTS_SAVE_FAILED).arg(path, error));
}

void CReportsWindow::PrintCurrent() {
#ifdef KEYVANE_HAVE_PRINT
    const Tab tab = static_cast<Tab>(m_tabs->currentIndex());
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // The pages are seen before they are printed; the preview's own button prints them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ReportTable table = Table(tab, kPrintRows);
    QApplication::restoreOverrideCursor();
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(UiText(IDS_REPORTS_PREVIEW));
    bool failed = false;
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&](QPrinter* device) { failed = PaintReport(table, *device) == 0; });
    m_preview = &preview;
    preview.exec();
    m_preview = nullptr;
    if (failed)
        ShowErrorBox(this, UiText(IDS_REPORTS_PRINT_FAILED));
#endif
}
