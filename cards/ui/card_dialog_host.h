#pragma once
// What the main window does with the check-card dialog when the card on the adapter changes:
// an open dialog is closed, and a client card gets a new one, opened only after the previous
// one has returned, so the dialogs never nest.
#include "cards/card_record.h"
#include "db/locker_db.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

class CCardDialogHost : public QObject {
    Q_OBJECT
public:
    CCardDialogHost(QWidget* mainWindow, CLockerDb& db);
    // The card-changed step for a copy of the link's last card record.
    void OnCardChanged(const CardRecord& card);
    QDialog* OpenDialog() const;          // the check-card dialog on show, or null
    int Depth() const { return m_depth; } // nested dialog loops running now (0 or 1)

signals:
    // A dialog tried to write its locker: whether the row was written, and whether the
    // database had that locker.
    void LockerRecorded(int locker, bool written, bool known);

private:
    void RunPending();

    QWidget* m_mainWindow;
    CLockerDb& m_db;
    QPointer<QDialog> m_open;
    CardRecord m_pending{};
    bool m_hasPending = false;
    int m_depth = 0;
};
