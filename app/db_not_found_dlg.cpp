#include "app/db_not_found_dlg.h"

#include "res/ui/dialog_builder.h"
#include "res/ui/dialog_frame.h"
#include "res/ui/ui_text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

QString FolderOfPath(const QString& path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut < 0)
        return {};
    // The root keeps its separator: cutting "/x" gives "/".
    return cut == 0 ? path.left(1) : path.left(cut);
}

namespace {

// A path longer than the box holds makes the box taller: what lies below moves down, what
// holds the box grows with it, and so does the dialog. The path is always shown whole.
void GrowToText(QLabel* label) {
    const int delta = label->heightForWidth(label->width()) - label->height();
    if (delta <= 0)
        return;
    QWidget* dialog = label->parentWidget();
    const int bottom = label->geometry().bottom();
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == label)
            continue;
        QRect r = w->geometry();
        if (r.top() > bottom)
            r.translate(0, delta);
        else if (r.bottom() >= bottom)
            r.setHeight(r.height() + delta);
        w->setGeometry(r);
    }
    label->resize(label->width(), label->height() + delta);
    dialog->setFixedSize(dialog->width(), dialog->height() + delta);
}

} // namespace

CDatabaseNotFoundDlg::CDatabaseNotFoundDlg(const QString& path, QWidget* owner)
    : QDialog(owner), m_szPath(path.left(259)) {
    UseDialogFrame(this);
    BuildDialog(this, 233);
    m_path = DialogItem<QLabel>(this, 1056);
    m_path->setText(m_szPath);
    GrowToText(m_path);
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(DialogItem<QPushButton>(this, 1058), &QPushButton::clicked, this,
            [this] { OnOpenFolder(); });
    connect(DialogItem<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { done(2); });
    setModal(true);
}

bool CDatabaseNotFoundDlg::OnOpenFolder() {
    const QString folder = FolderOfPath(m_szPath);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Without a file manager nothing opens and the toolkit says so only on the standard
    // error: the dialog says the folder's path, for the operator to go there by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ShowFolderNote(UiText(IDS_APP_FOLDER_NOT_OPENED).arg(QDir::toNativeSeparators(folder)));
    return true;
}

void CDatabaseNotFoundDlg::ShowFolderNote(const QString& text) {
    if (!m_note) {
        m_note = new QLabel(this);
        m_note->setWordWrap(true);
        m_note->setTextFormat(Qt::PlainText);
        m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_note->setObjectName(QStringLiteral("folderNote"));
    }
    m_note->setText(text);
    // Under everything else, as wide as the path's box; the dialog grows to hold it.
    int bottom = 0;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != m_note)
            bottom = std::max(bottom, w->geometry().bottom());
    const QRect path = m_path->geometry();
    const int height = m_note->heightForWidth(path.width());
    m_note->setGeometry(path.left(), bottom + 8, path.width(), height);
    m_note->show();
    setFixedSize(width(), std::max(this->height(), m_note->geometry().bottom() + 8));
}
