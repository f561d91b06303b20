#include "link/ui/monitor_dlg.h"

#include "common/format.h"
#include "common/strings.h"
#include "link/ui/monitor_format.h"
#include "link/ui/monitor_place.h"
#include "link/ui/posted_command.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/dialog_frame.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>

namespace {
constexpr int kRaiseDelayMs = 100;

QString Q(const std::u16string& s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
QString Q(const char16_t* s) {
    return QString::fromUtf16(s);
}
} // namespace

CMonitorDlg::CMonitorDlg(CPort& port, QWidget* owner)
    : QDialog(owner), m_port(port), m_Pending(std::make_unique<Pending>()) {
    UseDialogFrame(this);
    BuildDialog(this, 115);
    m_wndList = DialogItem<QTreeWidget>(this, 1018);
    m_fullSize = size();
    static const int kTitles[] = {137, 138, 139, 140, 141};
    static const int kWidths[] = {100, 50, 50, 170, 500};
    QStringList titles;
    for (int id : kTitles)
        titles << Q(StringText(id));
    m_wndList->setColumnCount(5);
    m_wndList->setHeaderLabels(titles);
    for (int i = 0; i < 5; ++i)
        m_wndList->setColumnWidth(i, kWidths[i]);
    m_wndList->setSelectionMode(QAbstractItemView::NoSelection);
    // The columns are sized to their texts as rows come; the list scrolls sideways for a long
    // frame's bytes instead of cutting them.
    m_wndList->header()->setStretchLastSection(false);
    m_wndList->setTextElideMode(Qt::ElideNone);
    // Created hidden; the owner shows it on the toggle command.
    setModal(false);
    // It stays above the main window and the main window's dialogs, as an owned window does:
    // whenever one of them takes the keyboard or is clicked (a window manager raises the window
    // clicked), the monitor is raised over it again, without taking the keyboard itself.
    // Pop-ups (a drop-down list, a tooltip) stay on top.
    m_raise.setSingleShot(true);
    m_raise.setInterval(kRaiseDelayMs); // after the window manager's own raise
    connect(&m_raise, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            KeepClear();
            raise();
        }
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused && focused != windowHandle() && !IsPopup(focused))
            KeepAbove();
    });
    qApp->installEventFilter(this);
}

bool CMonitorDlg::IsPopup(const QWindow* window) {
    const Qt::WindowType type = window->type();
    return type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen;
}

void CMonitorDlg::KeepAbove() {
    if (isVisible())
        m_raise.start();
}

void CMonitorDlg::KeepClear() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || dialog == this || !dialog->isVisible())
        return;
    const QRect avoid = dialog->frameGeometry();
    const QRect own = frameGeometry();
    if (!own.intersects(avoid))
        return;
    QScreen* screen = dialog->screen();
    if (screen == nullptr)
        return;
    // The frame's edges are this window's own when it has them, else the dialog's (the same
    // window manager draws both).
    const QWidget* framed = own.size() != size() ? static_cast<const QWidget*>(this) : dialog;
    const QSize edges = framed->frameGeometry().size() - framed->size();
    // The template's size where there is room for it; at least the titles and a few rows, as
    // wide as the time, direction and length columns.
    const QSize full = m_fullSize + edges;
    const QSize least(std::min(full.width(), 360),
                      std::min(full.height(), edges.height() + 8 * fontMetrics().height()));
    const QRect place = MonitorBeside(avoid, full, least, screen->availableGeometry());
    SetClientSize(place.size() - edges);
    move(place.topLeft());
}

// The window has the fixed size of its template; made smaller, its list keeps its margins.
void CMonitorDlg::SetClientSize(QSize client) {
    if (client == size())
        return;
    m_wndList->resize(m_wndList->size() + (client - size()));
    setFixedSize(client);
}

void CMonitorDlg::FitColumns() {
    for (int i = 0; i < m_wndList->columnCount(); ++i)
        m_wndList->resizeColumnToContents(i);
}

void CMonitorDlg::WidenFor(const QTreeWidgetItem* item) {
    for (int i = 0; i < m_wndList->columnCount(); ++i) {
        int need = m_wndList->sizeHintForIndex(m_wndList->indexFromItem(item, i)).width();
        if (i == 0 && m_wndList->rootIsDecorated())
            need += m_wndList->indentation();
        if (need > m_wndList->columnWidth(i))
            m_wndList->setColumnWidth(i, need);
    }
}

bool CMonitorDlg::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (window != this && window->windowHandle() && !IsPopup(window->windowHandle()))
            KeepAbove();
    }
    return QDialog::eventFilter(watched, e);
}

bool CMonitorDlg::InSight() const {
    return isVisible() && !isMinimized();
}

CMonitorDlg::~CMonitorDlg() {
    // The link must never reach a monitor that is gone.
    MonitorSink* self = this;
    m_port.m_pMonitor.compare_exchange_strong(self, nullptr);
}

void CMonitorDlg::setVisible(bool visible) {
    if (visible) {
        // Shown again with no dialog to stand beside: the template's size back.
        if (QApplication::activeModalWidget() == nullptr)
            SetClientSize(m_fullSize);
        m_recording = true;
        m_port.m_pMonitor.store(this);
        // A dialog modal to the main window blocks every window that stands for the main
        // window too; the monitor, like an owned window when a dialog disables its owner,
        // stays usable under the main window's dialogs.
        createWinId();
        if (QWindow* window = windowHandle())
            window->setTransientParent(nullptr);
    } else {
        MonitorSink* self = this;
        m_port.m_pMonitor.compare_exchange_strong(self, nullptr);
        m_recording = false;
    }
    QDialog::setVisible(visible);
    if (visible) {
        if (m_wndList->topLevelItemCount() > 0)
            FitColumns();
        KeepAbove(); // and clear of a dialog open under it
    }
}

void CMonitorDlg::Record(bool incoming, const uint8_t* data, int length) {
    if (!m_recording || length < 0)
        return;
    length = std::min(length, CPort::kRxBufSize);
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Pending& p = *m_Pending;
        if (p.count == kMonitorRows) { // the oldest goes
            p.head = (p.head + 1) % kMonitorRows;
            --p.count;
        }
        MonitorRecord& r = p.ring[static_cast<size_t>((p.head + p.count) % kMonitorRows)];
        ++p.count;
        r.direction = incoming ? 1 : 0;
        r.length = length;
        r.time = QTime::currentTime();
        if (length > 0)
            std::memcpy(r.data, data, static_cast<size_t>(length));
        queue = !m_updateQueued;
        m_updateQueued = true;
    }
    if (queue)
        QCoreApplication::postEvent(this, new CommandEvent(1));
}

bool CMonitorDlg::event(QEvent* e) {
    if (e->type() == CommandEvent::Type()) {
        const int id = static_cast<CommandEvent*>(e)->Id();
        if (id == 1)
            ShowPending();
        else if (id == 2)
            hide();
        return true;
    }
    return QDialog::event(e);
}

void CMonitorDlg::ShowPending() {
    // The rows are added outside the lock, so that the link threads never wait for the list.
    static thread_local std::vector<MonitorRecord> records;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Pending& p = *m_Pending;
        records.resize(static_cast<size_t>(p.count));
        for (int i = 0; i < p.count; ++i) {
            const MonitorRecord& from = p.ring[static_cast<size_t>((p.head + i) % kMonitorRows)];
            MonitorRecord& to = records[static_cast<size_t>(i)];
            to.direction = from.direction;
            to.length = from.length;
            to.time = from.time;
            std::memcpy(to.data, from.data, static_cast<size_t>(from.length));
        }
        p.head = 0;
        p.count = 0;
        m_updateQueued = false;
    }
    for (const MonitorRecord& r : records)
        AddRow(r);
}

void CMonitorDlg::AddRow(const MonitorRecord& r) {
    char16_t time[32];
    FormatText(time, 32, u"%02i:%02i:%02i:%03i", r.time.hour(), r.time.minute(), r.time.second(),
               r.time.msec());
    while (m_wndList->topLevelItemCount() >= kMonitorRows)
        delete m_wndList->takeTopLevelItem(0);
    auto* item = new QTreeWidgetItem;
    item->setText(0, Q(time));
    item->setText(1, r.direction ? QStringLiteral("<---") : QStringLiteral("--->"));
    item->setText(2, QString::number(r.length));
    item->setText(3, Q(MonitorText(r.data, r.length)));
    item->setText(4, Q(MonitorHex(r.data, r.length)));
    m_wndList->addTopLevelItem(item);
    // While it is watched a column only widens, for the new row alone, so that the columns
    // stand still as the polls pass; shown again, they fit the rows it holds.
    WidenFor(item);
    m_wndList->scrollToItem(item);
}
