#pragma once
// The adapter search dialog: a status line, a progress bar, "Повторить" and "Выход". The
// search runs on its own thread, which reports through a target that posts to the dialog
// and moves the progress bar by queued calls. Result 1: the adapter was found; 2: "Выход".
#include "common/commands.h"
#include "link/search.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QProgressBar;
class QPushButton;
class CScanningDlg;

// What the search thread may do to the dialog: post notifications, move the progress bar,
// and have an error box shown. Nothing here waits for the user-interface thread.
class CScanningTarget : public SearchTarget {
public:
    explicit CScanningTarget(CScanningDlg& dialog) : m_dialog(dialog) {}
    void Post(int id) override;
    void SetProgressRange(int max) override;
    void StepProgress() override;
    void ShowError(const char16_t* text) override;
    void PortDenied(const char16_t* port) override;
    void WatchPass(const char16_t* port, bool appeared) override;

private:
    CScanningDlg& m_dialog;
};

class CScanningDlg : public QDialog {
    Q_OBJECT
public:
    // "Работать без адаптера": the station goes on without the link (the map, the reports,
    // find and About); Alt+C searches again.
    static constexpr int kEndWithoutAdapter = 3;

    CScanningDlg(CPort& port, QWidget* owner);
    ~CScanningDlg() override;

    // The notification table: SEARCH_START, 7, 6, 1, 2, SEARCH_RETRY.
    void OnCommand(int id);

    QLabel* Status() const { return m_wndStatus; }
    QProgressBar* Progress() const { return m_wndProgress; }
    QPushButton* RetryButton() const { return m_retry; }
    QPushButton* WithoutAdapterButton() const { return m_without; }
    // Before exec: the port where the adapter last answered in this run, tried again while
    // nothing is found. After SEARCH_END_FOUND: where this search found it.
    void SetLastAdapterPort(const QString& port) {
        m_search.SetLastAdapterPort(port.toStdU16String());
    }
    QString FoundPort() const { return QString::fromStdU16String(m_search.FoundPort()); }

signals:
    // A pass that no click started found the adapter: on a port that appeared (`appeared`), or
    // on the last adapter's port tried again.
    void WatchPassStarted(const QString& port, bool appeared);

protected:
    bool event(QEvent* e) override;
    void reject() override { OnCommand(SEARCH_END_EXIT); }

private:
    friend class CScanningTarget;
    QString NotFoundText() const;

    QProgressBar* m_wndProgress = nullptr;
    QLabel* m_wndStatus = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_without = nullptr;
    QString m_szStatus;
    QStringList m_denied;     // ports of this pass that this user may not open
    CScanningTarget m_target; // declared before the search: it outlives the thread
    CAdapterSearch m_search;
    bool m_ending = false;
};
