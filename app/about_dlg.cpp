#include "app/about_dlg.h"

#include "common/format.h"
#include "res/ui/dialog_builder.h"
#include "res/ui/dialog_frame.h"

#include <QLabel>
#include <QPushButton>

QString FormatVersion(int major, int minor, int patch, int tweak) {
    char16_t text[64];
    FormatText(text, 64, u"%i.%i.%i.%i", major, minor, patch, tweak);
    return QString::fromUtf16(text);
}

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner) {
    BuildDialog(this, 113);
    m_version = DialogItem<QLabel>(this, 1017);
    // The version is the one the program was built with.
    const QString text =
        m_version->text() + FormatVersion(KEYVANE_VERSION_MAJOR, KEYVANE_VERSION_MINOR,
                                          KEYVANE_VERSION_PATCH, KEYVANE_VERSION_TWEAK);
    m_version->setText(text.left(255));
    connect(DialogItem<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { done(1); });
    // Modal to its owner only: the traffic monitor stays usable beside it.
    setWindowModality(Qt::WindowModal);
    UseDialogFrame(this);
}
