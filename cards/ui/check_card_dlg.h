#pragma once
// The check-card dialog: the locker state a client card carries, listed with what became of
// its write to the locker database, and the locker's caption on a banner coloured by
// occupancy. The write itself is the card host's; the dialog is told its outcomes.
#include "cards/card_box_state.h"
#include "cards/card_record.h"
#include "cards/ui/card_write.h"
#include "db/locker_writer.h"

#include <QDialog>
#include <QFont>

class QLabel;
class QTreeWidget;

class CCheckCardDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 127;
    static constexpr int kResult = 2; // every way out ends with the cancel command's id

    static constexpr int kWriteRow = 3; // "Запись в базу"

    CCheckCardDlg(QWidget* parent, const CardRecord& card, const CardWrite& write);

    // An outcome of this dialog's write (the host passes only those of Request()).
    void ShowWriteOutcome(const WriteOutcome& outcome);
    uint64_t Request() const { return m_write.request; }

    const CardBoxState& State() const { return m_state; }
    QLabel* Banner() const { return m_banner; }
    QTreeWidget* List() const { return m_list; }

public slots:
    void reject() override; // Esc and the close box

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillRows();
    void ShowLocker();
    void SetWriteText(const QString& text);
    // A value that may be longer than its column: wrapped in its row, and the row's tooltip.
    void SetLongValue(int row, const QString& text);
    void StyleBanner();

    QTreeWidget* m_list = nullptr;
    QLabel* m_banner = nullptr;
    CardBoxState m_state;
    CardWrite m_write;
    QFont m_bannerFont;
};
