#pragma once
// The check-card dialog's row "В базе было": what the database held for the locker before
// this check, so that a card and a database that disagree are seen.
#include "cards/card_box_state.h"
#include "db/locker_model.h"

class QTreeWidget;
class QTreeWidgetItem;

// Appends the row to `list`: `stored` is the locker as the database held it, null when the
// database has no such locker. The row is marked when the card changes what was there.
QTreeWidgetItem* AddStoredStateRow(QTreeWidget* list, const Box* stored, const CardBoxState& card);
