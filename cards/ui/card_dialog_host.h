#pragma once
// What the main window does with the check-card dialog when the card on the adapter changes:
// an open dialog is closed, and a client card gets a new one, opened only after the previous
// one has returned, so the dialogs never nest. The host asks the writer for the card's
// locker write before the dialog opens, and carries the writer's outcomes back to the
// user-interface thread: a saved row goes into the model and the map page is refreshed, and
// the dialog on show is told what became of its write.
#include "cards/card_record.h"
#include "cards/ui/card_write.h"
#include "db/locker_db.h"
#include "db/locker_writer.h"

#include <QObject>
#include <QPointer>

class CCheckCardDlg;
class QDialog;
class QWidget;

class CCardDialogHost : public QObject, public LockerWriteListener {
    Q_OBJECT
public:
    // Listens to `writer` until the host goes.
    CCardDialogHost(QWidget* mainWindow, CLockerDb& db, CLockerWriter& writer);
    ~CCardDialogHost() override;
    // The card-changed step for a copy of the link's last card record.
    void OnCardChanged(const CardRecord& card);
    QDialog* OpenDialog() const;          // the check-card dialog on show, or null
    int Depth() const { return m_depth; } // nested dialog loops running now (0 or 1)

    // The writer's thread: the outcome is queued to the user-interface thread.
    void OnWriteOutcome(const WriteOutcome& outcome) override;

signals:
    // A saved row is in the model now; before the refresh command is handled.
    void LockerSaved(int32_t locker);
    // On the user-interface thread, after the model (for a saved row) has been updated.
    void WriteOutcomeShown(const WriteOutcome& outcome);
    // A client card's write as it was asked for, before its dialog opens (the desk journal
    // records the writes that were never handed to the writer too).
    void WriteAsked(const CardRecord& card, const CardWrite& write);

private:
    void RunPending();
    void HandleOutcome(const WriteOutcome& outcome);

    QWidget* m_mainWindow;
    CLockerDb& m_db;
    CLockerWriter& m_writer;
    QPointer<CCheckCardDlg> m_open;
    CardRecord m_pending{};
    bool m_hasPending = false;
    int m_depth = 0;
};
