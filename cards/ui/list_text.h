#pragma once
// List-view rows whose texts come from the string table. The list is a two-column
// QTreeWidget: column 0 the parameter, column 1 (the sub-item) its value.
class QTreeWidget;

// Inserts a row at `row` whose first column is string `id` (empty when it has no text).
// The index of the new row, or -1 when the id is 0x10000 or more.
int InsertItemFromId(QTreeWidget* list, int row, int id);
// Sets column 1 of `row` to string `id`. 0 when the id is 0x10000 or more or there is no
// such row, else 1.
int SetItemTextFromId(QTreeWidget* list, int row, int id);
// Sets column 1 of `row` to `value` in decimal.
void SetItemNumber(QTreeWidget* list, int row, unsigned value);
