#include "cards/ui/list_text.h"

#include "common/strings.h"

#include <QString>
#include <QTreeWidget>
#include <algorithm>

namespace {

constexpr int kFirstBadId = 0x10000;
constexpr size_t kRowText = 256; // 255 characters and the terminator

QString LoadRowText(int id) {
    char16_t buf[kRowText];
    const size_t n = LoadStringTo(id, buf, kRowText);
    return QString::fromUtf16(buf, static_cast<qsizetype>(n));
}

} // namespace

int InsertItemFromId(QTreeWidget* list, int row, int id) {
    if (list == nullptr || id >= kFirstBadId) {
        return -1;
    }
    auto* item = new QTreeWidgetItem;
    item->setText(0, LoadRowText(id));
    const int index = std::clamp(row, 0, list->topLevelItemCount());
    list->insertTopLevelItem(index, item);
    return index;
}

int SetItemTextFromId(QTreeWidget* list, int row, int id) {
    if (list == nullptr || id >= kFirstBadId) {
        return 0;
    }
    QTreeWidgetItem* item = list->topLevelItem(row);
    if (item == nullptr) {
        return 0;
    }
    item->setText(1, LoadRowText(id));
    return 1;
}

void SetItemNumber(QTreeWidget* list, int row, unsigned value) {
    if (list == nullptr) {
        return;
    }
    if (QTreeWidgetItem* item = list->topLevelItem(row)) {
        item->setText(1, QString::number(value));
    }
}
