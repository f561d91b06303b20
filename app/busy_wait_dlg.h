#pragma once
// The wait for a locker file that another program holds (the management program's backup,
// for instance) at start: a box that says which file is waited for and why, retries on its
// own a few times a second, and ends by itself once the file can be read. The operator may
// put the box away for a while ("Ждать дальше": the wait goes on and the box comes back if
// it lasts) or end the program ("Выход").
#include <QDialog>
#include <QElapsedTimer>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

class CBusyWaitDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 250;
    static constexpr int kBackAfterMs = 30000; // "Ждать дальше" hides the box this long
    static constexpr int kPlaceWaitMs = 1000;  // the longest wait for the owner's placing

    // `stillBusy` is asked every kRetryMs; false ends the wait (accepted). `what` names the
    // file and the reason, in Russian.
    CBusyWaitDlg(QWidget* owner, const QString& what, std::function<bool()> stillBusy);

    // Runs until the file is free (true) or the operator chose "Выход" (false). The owner
    // window keeps painting and taking events meanwhile.
    bool Wait();
    // Ends a wait from outside (the main window was closed): Wait returns false.
    void Abandon();

    QLabel* Text() const { return m_text; }
    QPushButton* WaitButton() const { return m_wait; }
    QPushButton* ExitButton() const { return m_exit; }

protected:
    // Esc and the box's own close box put it away as "Ждать дальше" does: only "Выход" ends.
    void reject() override;

private:
    void Tick();
    void ShowText();
    // Shows the box centred on its owner's window, once the window manager has placed that
    // window (a box placed before would stand off its centre).
    void ShowCentred();

    std::function<bool()> m_stillBusy;
    QString m_what;
    QLabel* m_text = nullptr;
    QPushButton* m_wait = nullptr;
    QPushButton* m_exit = nullptr;
    QTimer* m_retry = nullptr;
    QElapsedTimer m_since;
    qint64 m_hiddenUntil = -1;
    int m_result = -1; // -1 running, 0 exit, 1 free
};
