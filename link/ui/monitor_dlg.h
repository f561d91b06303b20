#pragma once
// The traffic monitor: a modeless window listing the frames that pass on the link, the
// newest 16 of them. It records only while it is shown: showing it hooks it into the
// link, hiding it (close box, Esc, the toggle command) unhooks it; its rows stay.
#include "link/port.h"
#include "link/ui/monitor_format.h"

#include <QDialog>
#include <QTime>
#include <QTimer>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWindow;

struct MonitorRecord {
    int32_t direction = 0; // nonzero: from the adapter
    int32_t length = 0;
    QTime time;
    uint8_t data[CPort::kRxBufSize] = {};
};

class CMonitorDlg : public QDialog, public MonitorSink {
    Q_OBJECT
public:
    CMonitorDlg(CPort& port, QWidget* owner);
    ~CMonitorDlg() override;

    // Any thread: queue a record and have it shown on the user-interface thread.
    void Record(bool incoming, const uint8_t* data, int length) override;
    // Command 1: show the pending records now.
    void ShowPending();
    void setVisible(bool visible) override;
    // Shown to the user: visible and not minimised (kept above the program's other windows).
    bool InSight() const;

    QTreeWidget* List() const { return m_wndList; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override { hide(); }

private:
    void AddRow(const MonitorRecord& record);
    // Raises the monitor over the program's other windows shortly (coalesced).
    void KeepAbove();
    // Moves the monitor beside the dialog the operator has open when it would cover it.
    void KeepClear();
    void SetClientSize(QSize client);
    // Each column as wide as its widest text, its title included, so that nothing is cut.
    void FitColumns();
    // Widens the columns that `item`'s texts do not fit.
    void WidenFor(const QTreeWidgetItem* item);
    static bool IsPopup(const QWindow* window);

    CPort& m_port;
    QTreeWidget* m_wndList = nullptr;
    QSize m_fullSize; // the template's
    // The pending records: a fixed ring of the newest 16, since older ones would never be
    // shown; a record costs the link thread a copy of its bytes and no allocation.
    struct Pending {
        std::array<MonitorRecord, kMonitorRows> ring;
        int head = 0; // the oldest
        int count = 0;
    };
    std::mutex m_lock; // guards m_Pending and m_updateQueued
    std::unique_ptr<Pending> m_Pending;
    bool m_updateQueued = false;
    std::atomic<bool> m_recording{false};
    QTimer m_raise;
};
