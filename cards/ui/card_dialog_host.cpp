#include "cards/ui/card_dialog_host.h"

#include "cards/ui/card_write.h"
#include "cards/ui/check_card_dlg.h"
#include "common/command_target.h"
#include "common/commands.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

CCardDialogHost::CCardDialogHost(QWidget* mainWindow, CLockerDb& db, CLockerWriter& writer)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_db(db), m_writer(writer) {
    m_writer.AddListener(this);
}

CCardDialogHost::~CCardDialogHost() {
    m_writer.RemoveListener(this);
}

void CCardDialogHost::OnWriteOutcome(const WriteOutcome& outcome) {
    QMetaObject::invokeMethod(
        this, [this, outcome] { HandleOutcome(outcome); }, Qt::QueuedConnection);
}

void CCardDialogHost::HandleOutcome(const WriteOutcome& outcome) {
    // The map shows what the file holds: its box changes only once the row is written, or
    // once a write that gave way has said what the file holds instead.
    const bool gaveWay = outcome.state == WriteState::Replaced && !outcome.reason.empty();
    if (outcome.state == WriteState::Saved || gaveWay) {
        LockerWrite written;
        written.locker = outcome.locker;
        written.Status = outcome.Status; // what the file holds now
        written.Flags = outcome.Flags;
        m_db.ApplySavedWrite(written);
        emit LockerSaved(outcome.locker);
        PostToMainWindow(ID_REFRESH_PAGE);
    }
    if (CCheckCardDlg* open = m_open.data())
        open->ShowWriteOutcome(outcome);
    emit WriteOutcomeShown(outcome);
}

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
        const CardWrite write = RequestCardWrite(m_db, m_writer, card);
        QPointer<CCheckCardDlg> dialog = new CCheckCardDlg(m_mainWindow, card, write);
        m_open = dialog.data();
        emit WriteAsked(card, write);
        // The write is quick when the file is free: its outcome has come while the dialog was
        // built. Taken now, the map shows the locker's new colour and the dialog its outcome
        // before the dialog first paints, not after.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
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
