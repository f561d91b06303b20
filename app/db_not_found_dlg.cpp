#include "app/db_not_found_dlg.h"

#include "res/ui/dialog_builder.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

QString FolderOfPath(const QString& path) {
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (cut < 0)
        return {};
    // The root keeps its separator: cutting "/x" gives "/".
    return cut == 0 ? path.left(1) : path.left(cut);
}

CDatabaseNotFoundDlg::CDatabaseNotFoundDlg(const QString& path, QWidget* owner)
    : QDialog(owner), m_szPath(path.left(259)) {
    BuildDialog(this, 233);
    m_path = DialogItem<QLabel>(this, 1056);
    m_path->setText(m_szPath);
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
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return true;
}
