#pragma once
// The check-card dialog: the locker state a client card carries, listed, recorded in the
// locker database, and the locker's caption on a banner coloured by occupancy.
#include "cards/card_box_state.h"
#include "cards/card_record.h"

#include <QDialog>
#include <QFont>

class CLockerDb;
class QLabel;
class QTreeWidget;

class CCheckCardDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 127;
    static constexpr int kResult = 2; // every way out ends with the cancel command's id

    CCheckCardDlg(QWidget* parent, CLockerDb& db, const CardRecord& card);

    const CardBoxState& State() const { return m_state; }
    QLabel* Banner() const { return m_banner; }
    QTreeWidget* List() const { return m_list; }
    // Whether the locker write was tried, whether it succeeded, and whether the database
    // had the locker at all.
    bool Recorded() const { return m_recorded; }
    bool Written() const { return m_written; }
    bool LockerKnown() const { return m_known; }

public slots:
    void reject() override; // Esc and the close box

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillRows();
    void RecordState(CLockerDb& db);
    void ShowStoredState(const CLockerDb& db);
    void StyleBanner();

    QTreeWidget* m_list = nullptr;
    QLabel* m_banner = nullptr;
    CardBoxState m_state;
    bool m_recorded = false, m_written = false, m_known = false;
    QFont m_bannerFont;
};
