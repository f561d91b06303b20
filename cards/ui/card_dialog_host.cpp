#include "cards/ui/card_dialog_host.h"

#include "cards/ui/check_card_dlg.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

CCardDialogHost::CCardDialogHost(QWidget* mainWindow, CLockerDb& db)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_db(db) {}

QDialog* CCardDialogHost::OpenDialog() const {
    return m_open.data();
}

void CCardDialogHost::OnCardChanged(const CardRecord& card) {
    // The newest card decides what comes next: a client card is shown, anything else only
    // ends the dialog on show.
    m_pending = card;
    m_hasPending = card.type == CARD_CLIENT;
    if (QDialog* open = m_open.data()) {
        m_open = nullptr;
        open->done(CCheckCardDlg::kResult);
    }
    // While a dialog's loop runs, this call came from inside it: the loop ends once control
    // returns to it, and the call that runs it opens the next dialog. Opening one here would
    // nest a loop per card.
    if (m_depth > 0) {
        return;
    }
    RunPending();
}

void CCardDialogHost::RunPending() {
    while (m_hasPending) {
        const CardRecord card = m_pending;
        m_hasPending = false;
        // Owned here for one run. The guards notice the main window taking its children (this
        // host and the dialog) down while the dialog's loop still runs.
        QPointer<CCardDialogHost> self(this);
        QPointer<CCheckCardDlg> dialog = new CCheckCardDlg(m_mainWindow, m_db, card);
        m_open = dialog.data();
        if (dialog->Recorded())
            emit LockerRecorded(dialog->State().locker, dialog->Written(), dialog->LockerKnown());
        ++m_depth;
        dialog->exec();
        if (self.isNull()) {
            delete dialog.data();
            return;
        }
        --m_depth;
        delete dialog.data();
        m_open = nullptr;
    }
}
