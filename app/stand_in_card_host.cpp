// Temporary: stands in for the check-card host until its library is in the build.
#include "cards/ui/card_dialog_host.h"

#include <QDialog>

CCardDialogHost::CCardDialogHost(QWidget* mainWindow, CLockerDb& db)
    : m_mainWindow(mainWindow), m_db(db) {}
void CCardDialogHost::OnCardChanged(const CardRecord&) {}
QDialog* CCardDialogHost::OpenDialog() const {
    return m_open;
}
void CCardDialogHost::RunPending() {}
