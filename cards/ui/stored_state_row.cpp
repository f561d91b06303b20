#include "cards/ui/stored_state_row.h"

#include "db/locker_words.h"
#include "res/ui/ui_text.h"

#include <QTreeWidget>

QTreeWidgetItem* AddStoredStateRow(QTreeWidget* list, const Box* stored, const CardBoxState& card) {
    auto* row = new QTreeWidgetItem(list);
    row->setText(0, UiText(IDS_CHECK_STORED_ROW));
    if (!stored) {
        row->setText(1, UiText(IDS_CHECK_STORED_MISSING));
        return row;
    }
    QString text = QString::fromStdU16String(LockerStatusName(stored->Status) + u", " +
                                             LockerBatteryName(stored->Flags));
    // The card's state as the station writes it: Status 2 occupied, 1 free.
    const bool differs = stored->Status != (card.occupied != 0 ? 2 : 1) ||
                         LockerBatteryLow(stored->Flags) != (card.battery != 0);
    if (differs) {
        // Marked in a sign that fits the column, and said in full in the row's tip.
        text = QStringLiteral("≠ ") + text;
        row->setToolTip(1, UiText(IDS_CHECK_STORED_DIFFERS));
        QFont bold = row->font(1);
        bold.setBold(true);
        row->setFont(1, bold);
        row->setForeground(1, QColor(128, 0, 0));
    }
    row->setText(1, text);
    return row;
}
