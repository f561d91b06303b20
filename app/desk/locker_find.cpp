#include "app/desk/locker_find.h"

#include "db/locker_db.h"
#include "db/locker_words.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/sheet_pages.h"
#include "res/ui/ui_text.h"

#include <QTabWidget>

CLockerFind::CLockerFind(const CLockerDb& db, QTabWidget* tabs, QWidget* parent)
    : QLineEdit(parent), m_db(db), m_tabs(tabs) {
    setPlaceholderText(UiText(IDS_FIND_PLACEHOLDER));
    setAccessibleName(UiText(IDS_FIND_NAME));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::returnPressed, this, [this] { Find(text()); });
    connect(this, &QLineEdit::textEdited, this, [this] { SetNotFound(false); });
}

void CLockerFind::Open() {
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

void CLockerFind::SetNotFound(bool on) {
    m_notFound = on;
    QPalette pal = palette();
    pal.setColor(QPalette::Text, on ? QColor(160, 0, 0) : QPalette().color(QPalette::Text));
    setPalette(pal);
}

bool CLockerFind::Find(const QString& typed) {
    const QString wanted = typed.trimmed();
    if (wanted.isEmpty())
        return false;
    LockerPlace place;
    bool isNumber = false;
    const int number = wanted.toInt(&isNumber);
    // A number names the locker's number first, then a caption that reads the same.
    bool found = (isNumber && FindLockerByNumber(m_db, number, place)) ||
                 FindLockerByCaption(m_db, wanted.toStdU16String(), place);
    CBitmapView* view = nullptr;
    int page = -1;
    for (int i = 0; found && i < m_tabs->count(); ++i)
        if (PageSheetId(m_tabs, i) == place.sheetId) {
            view = PageView(m_tabs, i);
            page = i;
            break;
        }
    if (!view) {
        setText(UiText(IDS_FIND_NOT_FOUND).arg(wanted));
        selectAll();
        SetNotFound(true);
        return false;
    }
    SetNotFound(false);
    m_tabs->setCurrentIndex(page);
    view->ShowBox(place.index, kMarkMs);
    return true;
}
